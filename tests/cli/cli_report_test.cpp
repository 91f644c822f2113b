// What updater-cli writes while it runs, in each of its forms: JSON lines on standard output, the
// bar drawn in place to the terminal's width, one line a step without a terminal, nothing with
// --quiet.
#include "platform/programs/cli/cli_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Flushing and rewinding let a stream that was being written be read from its start. c is an int
// because EOF must stay distinct from the byte 0xff.
std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    text += static_cast<char>(c);
  }
  return text;
}

class CliReportTest : public ::testing::Test {
 protected:
  // The report gets plain pointers; the fixture owns both files and closes them only after the
  // test's local report is gone.
  cli::CliReport Report(cli::ReportSettings settings) {
    return cli::CliReport(std::move(settings), err_.get(), out_.get());
  }
  File err_{std::tmpfile()};
  File out_{std::tmpfile()};
};

TEST_F(CliReportTest, JsonPutsEveryEventOnALineOfItsOwnOnStandardOutput) {
  cli::ReportSettings settings;
  settings.json = true;
  cli::CliReport report = Report(settings);
  report.State("ready", "the controller is in update mode");
  report.Progress(1, 396);
  report.Progress(396, 396);
  // The line break inside the message must come out as an escape, or this one event would take up
  // two lines.
  report.Notice("access-refused", "line one\nline two");
  report.Tell("378 packets written, 0 rewinds");  // the result carries it in JSON
  report.EndProgressLine();
  EXPECT_EQ(Contents(out_.get()),
            "{\"event\":\"state\",\"state\":\"ready\",\"message\":\"the controller is in update "
            "mode\"}\n"
            "{\"event\":\"progress\",\"step\":1,\"total\":396,\"percent\":0}\n"
            "{\"event\":\"progress\",\"step\":396,\"total\":396,\"percent\":100}\n"
            "{\"event\":\"notice\",\"notice\":\"access-refused\",\"message\":\"line one\\nline "
            "two\"}\n");
  EXPECT_EQ(Contents(err_.get()), "");
}

TEST_F(CliReportTest, QuietSaysNothing) {
  // Quiet wins over JSON. Both rounds write to the same two files, so one look after the loop
  // covers them.
  for (const bool json : {false, true}) {
    cli::ReportSettings settings;
    settings.quiet = true;
    settings.json = json;
    cli::CliReport report = Report(settings);
    report.State("updating", "updating");
    report.Progress(5, 396);
    report.Notice("run-again", "run again");
    report.Tell("counts");
    report.EndProgressLine();
  }
  EXPECT_EQ(Contents(out_.get()), "");
  EXPECT_EQ(Contents(err_.get()), "");
}

TEST_F(CliReportTest, WithoutATerminalEachStepIsALineOutOfTheTotal) {
  cli::ReportSettings settings;
  settings.program = "updater-cli";
  cli::CliReport report = Report(settings);
  report.Progress(1, 396);
  report.Progress(396, 396);
  report.State("restarting", "restarting the controller... checking it came back");
  EXPECT_EQ(Contents(err_.get()),
            "updater-cli: progress 0% (step 1 of 396)\n"
            "updater-cli: progress 100% (step 396 of 396)\n"
            "updater-cli: restarting the controller... checking it came back\n");
  EXPECT_EQ(Contents(out_.get()), "");
}

TEST_F(CliReportTest, OnATerminalTheBarIsRedrawnInPlaceToItsWidthNow) {
  int columns = 80;
  cli::ReportSettings settings;
  settings.terminal = true;
  // The width is captured by reference and asked for when drawing, so the change made further down
  // reaches a report that already exists.
  settings.columns = [&columns] { return columns; };
  cli::CliReport report = Report(settings);
  report.Progress(0, 100);
  report.Progress(0, 100);  // nothing new to draw
  columns = 20;             // the terminal got narrower
  // The step is the same as before, but the new width alone must cause a redraw.
  report.Progress(0, 100);
  report.Progress(50, 100);
  // A state first ends the bar's line with a newline, so its message does not land on the bar.
  report.State("restarting", "restarting");
  // The bar has eight cells fewer than the terminal has columns: two brackets, five characters for
  // the padded percentage and one column left free. 80 columns give 72 cells; 20 give 12, of which
  // 50 percent fills 6.
  const std::string wide = "[" + std::string(72, '.') + "]   0%";
  EXPECT_EQ(Contents(err_.get()), "\r" + wide + "\x1b[K" + "\r[............]   0%\x1b[K" +
                                      "\r[######......]  50%\x1b[K" +
                                      "\nupdater-cli: restarting\n");
}

}  // namespace
