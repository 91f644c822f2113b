// What updater-cli tells while it runs, in one of its two forms: lines for a person on standard
// error (the bar drawn in place on a terminal, one line a step otherwise), or with --json one JSON
// object a line on standard output. --quiet keeps all of it back; the result line is the
// program's own (updater_cli_program.cpp).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace cli {

struct ReportSettings {
  std::string program = "updater-cli";  // the name lines start with
  bool quiet = false;
  bool json = false;
  bool terminal = false;  // standard error is a terminal: the bar is drawn in place
  // The terminal's width now (it may change while the bar is drawn); null: kDefaultColumns.
  std::function<int()> columns;
};

class CliReport {
 public:
  CliReport(ReportSettings settings, std::FILE* err, std::FILE* out)
      : settings_(std::move(settings)), err_(err), out_(out) {}

  // What the program does now changed: state is its stable name in JSON ("waiting", "ready",
  // "updating", "restarting", ...), text the words for a person.
  void State(std::string_view state, const std::string& text);
  // Something the person has to act on: notice is its stable name in JSON ("access-refused").
  void Notice(std::string_view notice, const std::string& text);
  // A line for a person that JSON carries elsewhere (the result's counts).
  void Tell(const std::string& text);
  // The run stands at step of total.
  void Progress(int step, int total);
  // A bar drawn in place gets its line ended before anything else is written.
  void EndProgressLine();

  int Columns() const;
  const ReportSettings& Settings() const { return settings_; }

 private:
  void Line(const std::string& text);
  void JsonLine(const std::string& line);

  ReportSettings settings_;
  std::FILE* err_;
  std::FILE* out_;
  bool progress_open_ = false;
  int last_percent_ = -1;
  int last_columns_ = 0;
};

}  // namespace cli
