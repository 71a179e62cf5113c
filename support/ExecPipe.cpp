/*
 * A program path containing a blank is quoted only when it holds no quote already.
 */
#include "support/ExecPipe.h"

#include "support/Utils.h"

std::string BuildCommandLine(const std::string& program, const std::string& parameters) {
  std::string line = program;
  if (line.find(' ') != std::string::npos && line.find('"') == std::string::npos)
    line = QuoteText(line);
  if (!parameters.empty()) line += " " + parameters;
  return line;
}
