#include "output/writer.h"

#include "driver/diagnostics.h"

namespace corvinal {

// Placeholder until the writer lands: the kept lines unchanged.
void write_output(Settings& settings, const Graph& graph, const Transform&) {
  for (const InputLine* line = graph.line_list; line != nullptr; line = line->next)
    std::fwrite(line->text, 1, line->length, settings.output);
  bool failed = std::ferror(settings.output) != 0;
  failed |= std::fclose(settings.output) != 0;
  settings.output = nullptr;
  if (failed)
    error_exit("Write error on output file %s\n",
               settings.output_name ? settings.output_name->c_str() : "-");
}

}  // namespace corvinal
