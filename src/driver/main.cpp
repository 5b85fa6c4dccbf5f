#include "driver/run.h"

int main(int argc, char** argv) { return corvinal::run(argc, argv, corvinal::Streams{}); }
