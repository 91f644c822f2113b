/*
 * Writes each report in the form the settings choose: quiet is tested first, then JSON, and what
 * remains is text for a person. The text and the bar share one stream, so progress_open_ records
 * whether the cursor still stands on a drawn bar, and Line() ends that bar before writing.
 */
#include "platform/programs/cli/cli_report.h"

#include "platform/programs/cli/cli_text.h"

namespace cli {

int CliReport::Columns() const {
  // An unset function and a width of zero or less both fall back to kDefaultColumns.
  const int columns = settings_.columns ? settings_.columns() : 0;
  return columns > 0 ? columns : kDefaultColumns;
}

void CliReport::EndProgressLine() {
  // The flag makes repeated calls harmless: one bar gets one newline.
  if (progress_open_) {
    std::fputc('\n', err_);
    std::fflush(err_);
    progress_open_ = false;
  }
}

void CliReport::Line(const std::string& text) {
  EndProgressLine();
  // The text is passed as an argument, so a percent sign in it prints as it stands.
  std::fprintf(err_, "%s: %s\n", settings_.program.c_str(), text.c_str());
  std::fflush(err_);
}

void CliReport::JsonLine(const std::string& line) {
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  // A reader follows the run line by line; a failed write is told with the result.
  std::fflush(out_);
}

void CliReport::State(std::string_view state, const std::string& text) {
  if (settings_.quiet) {
    return;
  }
  if (settings_.json) {
    // JsonString escapes newlines, so a message that holds them still takes one output line.
    JsonLine(JsonObject().Text("event", "state").Text("state", state).Text("message", text).Line());
    return;
  }
  Line(text);
}

void CliReport::Notice(std::string_view notice, const std::string& text) {
  if (settings_.quiet) {
    return;
  }
  if (settings_.json) {
    JsonLine(
        JsonObject().Text("event", "notice").Text("notice", notice).Text("message", text).Line());
    return;
  }
  Line(text);
}

void CliReport::Tell(const std::string& text) {
  if (!settings_.quiet && !settings_.json) {
    Line(text);
  }
}

void CliReport::Progress(int step, int total) {
  if (settings_.quiet) {
    return;
  }
  const int percent = PercentOf(step, total);
  if (settings_.json) {
    JsonLine(JsonObject()
                 .Text("event", "progress")
                 .Number("step", step)
                 .Number("total", total)
                 .Number("percent", percent)
                 .Line());
    return;
  }
  // This form leaves progress_open_ false, so no newline is owed afterwards.
  if (!settings_.terminal) {
    // One line a step for a log.
    std::fprintf(err_, "%s: progress %d%% (step %d of %d)\n", settings_.program.c_str(), percent,
                 step, total);
    std::fflush(err_);
    return;
  }
  const int columns = Columns();
  // Of 300 steps, 3, 4 and 5 all give 1%, so only the first draws. Once a text line has closed the
  // bar, the same percentage is drawn again.
  if (percent == last_percent_ && columns == last_columns_ && progress_open_) {
    return;
  }
  // Redrawn whole, cleared to the line's end: a narrower terminal leaves no tail of the old bar.
  std::fprintf(err_, "\r%s\x1b[K", ProgressBarText(percent, columns).c_str());
  std::fflush(err_);
  progress_open_ = true;
  last_percent_ = percent;
  last_columns_ = columns;
}

}  // namespace cli
