#include "graph/reader.h"

namespace corvinal {

// Placeholder until the reader lands: every line is plain text.
void read_data(const Settings&, Graph& graph, LineReader& input,
               std::optional<std::string_view> pending_line, int32_t& line_count) {
  std::string_view text;
  bool have = pending_line.has_value();
  if (have) text = *pending_line;
  else { have = input.next(text); ++line_count; }
  while (have) {
    InputLine* line = graph.new_line();
    line->text = graph.memory.xstrdup(text);
    line->length = static_cast<uint32_t>(text.size());
    *graph.line_tail = line;
    graph.line_tail = &line->next;
    have = input.next(text);
    ++line_count;
  }
}

void copy_resident_prolog(const Settings&, LineReader&, std::optional<std::string_view>,
                          int32_t&) {}

}  // namespace corvinal
