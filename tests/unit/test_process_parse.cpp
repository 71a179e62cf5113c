#include "support/ExecPipe.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "tasklist.exe /FO csv" as Windows 10 prints it (English and German).
const char* const TaskListEnglish =
    "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n"
    "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"
    "\"System\",\"4\",\"Services\",\"0\",\"2,132 K\"\r\n"
    "\"smss.exe\",\"388\",\"Services\",\"0\",\"1,080 K\"\r\n"
    "\"svchost.exe\",\"1012\",\"Services\",\"0\",\"21,860 K\"\r\n"
    "\"notepad.exe\",\"6216\",\"Console\",\"1\",\"14,508 K\"\r\n"
    "\"svchost.exe\",\"1120\",\"Services\",\"0\",\"9,400 K\"\r\n"
    "\"my,tool.exe\",\"7400\",\"Console\",\"1\",\"3,012 K\"\r\n"
    "\"tasklist.exe\",\"8020\",\"Console\",\"1\",\"8,844 K\"\r\n";

const char* const TaskListGerman =
    "\"Abbildname\",\"PID\",\"Sitzungsname\",\"Sitz.-Nr.\",\"Speichernutzung\"\r\n"
    "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"
    "\"explorer.exe\",\"4711\",\"Console\",\"1\",\"102.344 K\"\r\n";

TEST(ProcessParse, TaskListGivesTheIdOfTheFirstLineWithTheFileName) {
  struct Case {
    const char* output;
    const char* program;
    uint32_t id;
  } cases[] = {
      {TaskListEnglish, "notepad.exe", 6216},
      {TaskListEnglish, "NOTEPAD.EXE", 6216},
      {TaskListEnglish, "C:\\Windows\\System32\\notepad.exe", 6216},
      {TaskListEnglish, "  notepad.exe ", 6216},
      {TaskListEnglish, "svchost.exe", 1012},      // the first of two
      {TaskListEnglish, "my,tool.exe", 7400},      // a comma inside the quotes
      {TaskListEnglish, "System Idle Process", 0}, // id 0 is no process
      {TaskListEnglish, "Image Name", 0},          // the header has no number
      {TaskListEnglish, "notepad", 0},             // names compare whole
      {TaskListEnglish, "pad.exe", 0},
      {TaskListEnglish, "", 0},
      {TaskListGerman, "explorer.exe", 4711},
      {"", "notepad.exe", 0}, // Wine prints nothing
      {"INFO: No tasks are running which match the specified criteria.\r\n", "notepad.exe", 0},
      // Without the last line end, with lone line feeds.
      {"\"a.exe\",\"12\",\"Console\",\"1\",\"1 K\"", "a.exe", 12},
      {"\"x.exe\",\"1\"\n\"a.exe\",\"13\"\n", "a.exe", 13},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProcessIdFromTaskList(c.output, c.program), c.id) << c.program;
}

std::string FakeShortPath(const std::string& path) {
  if (path == "C:\\Program Files\\Long Name App.exe") return "C:\\PROGRA~1\\LONGNA~1.EXE";
  if (path == "C:\\PROGRA~1\\LONGNA~1.EXE") return path;
  return std::string();
}

TEST(ProcessParse, ProcessListGivesTheLastItemWithTheName) {
  const std::string list = "|System Idle Process=0|a.exe=10|B.EXE=20|a.exe=30|";
  EXPECT_EQ(ProcessIdFromList(list, "a.exe", nullptr), 30u);
  EXPECT_EQ(ProcessIdFromList(list, " b.exe ", nullptr), 20u);
  EXPECT_EQ(ProcessIdFromList(list, "c.exe", nullptr), 0u);
  EXPECT_EQ(ProcessIdFromList(list, "System Idle Process", nullptr), 0u);
  EXPECT_EQ(ProcessIdFromList(list, "", nullptr), 0u);
  EXPECT_EQ(ProcessIdFromList("|", "a.exe", nullptr), 0u);
  EXPECT_EQ(ProcessIdFromList("", "a.exe", nullptr), 0u);

  // Full paths (the XP list) also match by their short form.
  const std::string full = "|C:\\Program Files\\Long Name App.exe=44|C:\\x.exe=45|";
  EXPECT_EQ(ProcessIdFromList(full, "C:\\PROGRA~1\\LONGNA~1.EXE", &FakeShortPath), 44u);
  EXPECT_EQ(ProcessIdFromList(full, "C:\\PROGRA~1\\LONGNA~1.EXE", nullptr), 0u);
  EXPECT_EQ(ProcessIdFromList(full, "Long Name App.exe", &FakeShortPath), 0u);
}

TEST(ProcessParse, PumpSliceIsATenthOfTheWaitWithinOneTo25) {
  struct Case {
    uint32_t slice;
    int64_t duration;
    uint32_t expected;
  } cases[] = {
      {0, 100, 10}, {0, 5, 1}, {0, 0, 1}, {0, 1000, 25}, {0, 249, 24}, {7, 1000, 7}, {50, 5, 50},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PumpSlice(c.slice, c.duration), c.expected) << c.slice << " " << c.duration;
}

TEST(ProcessParse, CenteringTruncatesTowardZero) {
  struct Case {
    int l, t, r, b, w, h, left, top;
  } cases[] = {
      {0, 0, 1280, 994, 400, 300, 440, 347},
      {100, 30, 1380, 1024, 400, 300, 540, 377},
      {0, 0, 100, 100, 105, 107, -2, -3}, // larger than the area
      {-1280, 0, 0, 1024, 401, 24, -841, 500},
  };
  for (const Case& c : cases) {
    const WindowOrigin o = CenterInArea(c.l, c.t, c.r, c.b, c.w, c.h);
    EXPECT_EQ(o.left, c.left);
    EXPECT_EQ(o.top, c.top);
  }
}

TEST(ProcessParse, CommandLineQuotesAProgramWithBlanks) {
  struct Case {
    const char* program;
    const char* parameters;
    const char* expected;
  } cases[] = {
      {"C:\\Tools\\tool.exe", "", "C:\\Tools\\tool.exe"},
      {"C:\\Tools\\tool.exe", "/FO csv", "C:\\Tools\\tool.exe /FO csv"},
      {"C:\\Program Files\\tool.exe", "/a", "\"C:\\Program Files\\tool.exe\" /a"},
      {"\"C:\\Program Files\\tool.exe\"", "/a", "\"C:\\Program Files\\tool.exe\" /a"},
      {"C:\\Program Files\\tool.exe", "", "\"C:\\Program Files\\tool.exe\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildCommandLine(c.program, c.parameters), c.expected);
}

} // namespace

TEST(ProcessParse, ProgramLineSplitsTheProgramFromItsArguments) {
  struct Case {
    const char* application;
    const char* commandLine;
    const char* file;
    const char* parameters;
  } cases[] = {
      // The engine: its path as it stands at the head, blanks and all.
      {"C:\\Temp dir\\SETUP_1\\Engine.exe", "C:\\Temp dir\\SETUP_1\\Engine.exe /hide a /TH_ID=_1",
       "C:\\Temp dir\\SETUP_1\\Engine.exe", "/hide a /TH_ID=_1"},
      {"C:\\e.exe", "C:\\e.exe", "C:\\e.exe", ""},
      // An agent's update setup: given, and quoted at the head too.
      {"C:\\U dir\\Update.exe", "\"C:\\U dir\\Update.exe\" /a=\"b c\" /hide",
       "C:\\U dir\\Update.exe", "/a=\"b c\" /hide"},
      // Relaunches: the program quoted at the head of the line.
      {"", "\"C:\\Program Files\\P\\X_Agent.exe\" /TRANSIENTx=|1| \"a b\"",
       "C:\\Program Files\\P\\X_Agent.exe", "/TRANSIENTx=|1| \"a b\""},
      {"", "\"C:\\P\\Product.exe\"", "C:\\P\\Product.exe", ""},
      {"", "\"C:\\unterminated\\a.exe /q", "C:\\unterminated\\a.exe /q", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    const ProgramLine p = SplitProgramLine(c.application, c.commandLine);
    EXPECT_EQ(p.file, c.file) << c.commandLine;
    EXPECT_EQ(p.parameters, c.parameters) << c.commandLine;
  }
}
