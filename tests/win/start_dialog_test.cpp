// The start dialog: its ten sizes and labels, the preselection from the settings store and the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/settings_support.h"
#include "win/host_resources.h"
#include "win/start_dialog.h"

namespace {

// The dialog procedure is a plain function and its lParam already carries the result, so what it
// observes is passed to the tests through these two variables.
std::vector<std::string> labels;
// The start value is neither a list index nor CB_ERR, which is -1, so a -2 in a failure means the
// dialog was never initialised.
LRESULT preselected = -2;

// The real procedure, with the list read back once it is filled.
INT_PTR observingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The real procedure has to run first: during WM_INITDIALOG it fills the list and sets the
  // selection that are read back below.
  const INT_PTR result = startDialogProc(dialog, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    labels.clear();
    // CB_GETLBTEXT takes no buffer size, so the array must fit the longest label: 30 characters
    // and the terminator today.
    char text[64];
    const LRESULT count = SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      labels.emplace_back(text);
    }
    preselected = SendDlgItemMessageA(dialog, IDC_RESOLUTION, CB_GETCURSEL, 0, 0);
  }
  return result;
}

class StartDialog : public ::testing::Test {
protected:
  void SetUp() override {
    test_support::useTestKeyMaterial();
    registerHostResources();
  }
  // The prepared answer is global and would otherwise carry over into the next test.
  void TearDown() override { winapi::setDialogAnswer(""); }

  // The answer must be set beforehand, because DialogBoxParamA returns when the dialog has closed.
  // "1000=5;IDOK" picks entry 5 and then presses OK. The return value is 1 for OK and 0 for
  // Cancel.
  INT_PTR show(const std::string &answer, StartDialogResult &result) {
    winapi::setDialogAnswer(answer);
    return DialogBoxParamA(nullptr, "START_DIALOG", nullptr, observingProc, reinterpret_cast<LPARAM>(&result));
  }

  test_support::GameThreadScope gameThread;
  // Keeps settings in memory and is made anew for each test, so a remembered choice can't leak
  // into the next one.
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
};

TEST_F(StartDialog, OffersTheTenSizesWithTheirExactLabels) {
  StartDialogResult result;
  ASSERT_EQ(show("IDOK", result), 1);
  const std::vector<std::string> expected = {"1890 x 810 (21:9 aspect ratio)",
                                             "1680 x 945 (16:9 aspect ratio",
                                             "1680 x 720 (21:9 aspect ratio)",
                                             "1536 x 648",
                                             "1440 x 900",
                                             "1280 x 1024",
                                             "1280 x 854 ( 3:2 aspect ratio)",
                                             "1136 x 640 (16:9 aspect ratio",
                                             "1024 x 768",
                                             " 720 x 480"};
  EXPECT_EQ(labels, expected);
  const int sizes[10][2] = {{1890, 810},  {1680, 945}, {1680, 720}, {1536, 648}, {1440, 900},
                            {1280, 1024}, {1280, 854}, {1136, 640}, {1024, 768}, {720, 480}};
  // The table must keep the order of the labels, because a list index is used to look up the size:
  // index 7 is 1136 x 640 in both.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(resolutionTable()[i].width, sizes[i][0]);
    EXPECT_EQ(resolutionTable()[i].height, sizes[i][1]);
  }
}

// One start of the dialog: preselected is the list's state before the answer acts; the size and
// remembered are what holds after OK.
struct StoredCase {
  const char *name;
  int stored; // INT32_MIN: nothing stored
  const char *answer;
  int preselected;
  int width, height;
  int remembered;
};

class StoredChoice : public StartDialog, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredChoice, PreselectsAndRemembers) {
  const StoredCase &c = GetParam();
  if (c.stored != INT32_MIN)
    registry.setInt("window.last.resolution", c.stored);
  StartDialogResult result;
  ASSERT_EQ(show(c.answer, result), 1);
  EXPECT_EQ(preselected, c.preselected);
  EXPECT_EQ(result.width, c.width);
  EXPECT_EQ(result.height, c.height);
  // The default of -100 is no possible choice, so a missing entry can't pass for a stored one.
  EXPECT_EQ(registry.getInt("window.last.resolution", -100), c.remembered);
}

// Valid indices run from 0 to 9. The stored 12 and -3 fall back to entry 0, and OK then writes
// that 0 over them. In the last case 2 is preselected, but 5 is picked, so 1280 x 1024 is returned
// and 5 is stored.
INSTANTIATE_TEST_SUITE_P(Choices, StoredChoice,
                         ::testing::Values(StoredCase{"first_start", INT32_MIN, "IDOK", 0, 1890, 810, 0},
                                           StoredCase{"stored_seven", 7, "IDOK", 7, 1136, 640, 7},
                                           StoredCase{"stored_past_the_end", 12, "IDOK", 0, 1890, 810, 0},
                                           StoredCase{"stored_negative", -3, "IDOK", 0, 1890, 810, 0},
                                           StoredCase{"picked_in_the_list", 2, "1000=5;IDOK", 2, 1280, 1024, 5}),
                         [](const ::testing::TestParamInfo<StoredCase> &info) { return std::string(info.param.name); });

TEST_F(StartDialog, CancelLeavesResultAndStoreAlone) {
  registry.setInt("window.last.resolution", 4);
  StartDialogResult result;
  // Picks entry 1 before cancelling, so the test shows that a changed selection alone writes
  // nothing: the store keeps its 4.
  EXPECT_EQ(show("1000=1;IDCANCEL", result), 0);
  EXPECT_EQ(result.width, 0);
  EXPECT_EQ(result.height, 0);
  EXPECT_EQ(registry.getInt("window.last.resolution", -1), 4);
}

} // namespace
