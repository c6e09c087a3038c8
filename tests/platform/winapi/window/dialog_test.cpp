// Modal dialogs: template controls, the list's messages, scripted answers and keyboard and mouse use.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "support/display.h"
#include "winapi/winuser.h"

namespace {

// The tests run one small modal dialog through DialogBoxParamA and check the value it returns, the
// list index chosen and the number of change notifications. run registers the template, sets the
// scripted answer and passes the address of a Result, which must outlive the dialog.
// testDialogProc keeps that address in the dialog's user data, fills the list and then calls the
// test's onInit. Scripted tests let the answer string work the controls; interactive ones have
// onInit queue SDL events, which the dialog consumes once it runs.
struct Result {
  // Neither a list index nor CB_ERR (-1) equals -2, so a -2 left after the run shows that the IDOK
  // branch was never reached.
  int selection = -2;
  int changes = 0;
  std::function<void(HWND)> onInit;
};

INT_PTR testDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
    SetWindowTextA(dialog, "Picker");
    for (const char *item : {"first", "second", "third", "fourth"})
      SendDlgItemMessageA(dialog, 1000, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    // Item 1, "second", is the preselection the expected results count from. Setting it by message
    // sends no CBN_SELCHANGE, so changes is still 0 when the user or the script takes over.
    SendDlgItemMessageA(dialog, 1000, CB_SETCURSEL, 1, 0);
    auto *result = reinterpret_cast<Result *>(lParam);
    // This runs after the list is filled and preselected, so a test may inspect or change that
    // state, and what it leaves selected is what a later OK reads.
    if (result->onInit)
      result->onInit(dialog);
    return TRUE;
  }
  auto *result = reinterpret_cast<Result *>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  // A message that arrives before WM_INITDIALOG has stored the pointer finds null here and is left
  // to the dialog's default handling.
  if (!result || message != WM_COMMAND)
    return FALSE;
  if (LOWORD(wParam) == 1000 && HIWORD(wParam) == CBN_SELCHANGE)
    ++result->changes;
  if (LOWORD(wParam) == IDOK) {
    // The selection is read only when OK arrives, so a cancelled dialog leaves the field at -2
    // even if another item was picked.
    result->selection = static_cast<int>(SendDlgItemMessageA(dialog, 1000, CB_GETCURSEL, 0, 0));
    EndDialog(dialog, 1);
  }
  if (LOWORD(wParam) == IDCANCEL)
    EndDialog(dialog, 0);
  return TRUE;
}

// Positions and sizes are in dialog units, not pixels. The mouse test derives its click points
// from the list's y of 124 and the OK button's 145, 144, so moving either control means changing
// that test too. The bitmap buffer holds 4 × 2 pixels of three bytes, 24 in all.
void registerTemplate() {
  winapi::DialogTemplate t;
  t.caption = "Template";
  t.cx = 250;
  t.cy = 162;
  t.controls = {{-1, winapi::ControlKind::Picture, "TEST_BITMAP", 7, 7, 236, 99, false},
                {-1, winapi::ControlKind::Static, "Pick one", 11, 111, 76, 8, false},
                {1000, winapi::ControlKind::ComboBox, "", 7, 124, 236, 66, true},
                {IDOK, winapi::ControlKind::DefaultButton, "OK", 145, 144, 46, 14, true},
                {IDCANCEL, winapi::ControlKind::Button, "Cancel", 197, 144, 46, 14, true}};
  winapi::registerDialog("TEST_DIALOG", t);
  winapi::registerBitmap("TEST_BITMAP", 4, 2, std::vector<std::uint8_t>(4 * 2 * 3, 200));
}

// The answer outlives a single dialog, so it is set just before the call and replaced right after
// it; otherwise one test's script would work the next test's dialog.
INT_PTR run(Result &result, const std::string &answer) {
  registerTemplate();
  winapi::setDialogAnswer(answer);
  const INT_PTR r = DialogBoxParamA(nullptr, "TEST_DIALOG", nullptr, testDialogProc, reinterpret_cast<LPARAM>(&result));
  winapi::setDialogAnswer("");
  return r;
}

struct AnswerCase {
  const char *name;
  const char *answer;
  INT_PTR returned;
  int selection;
  int changes;
};

class ScriptedAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ScriptedAnswer, WorksTheDialogWithoutAPerson) {
  const AnswerCase &c = GetParam();
  Result result;
  EXPECT_EQ(run(result, c.answer), c.returned);
  EXPECT_EQ(result.selection, c.selection);
  EXPECT_EQ(result.changes, c.changes);
}

// "1000=3;IDOK" picks item 3, which counts one change, then OK reads 3. "2" is the number of
// IDCANCEL. Index 9 is beyond the four items, so the dialog fails with -1 and the IDOK after it
// never runs. "1000=2" makes its change, but the script runs out with the dialog still open, which
// also gives -1.
INSTANTIATE_TEST_SUITE_P(Answers, ScriptedAnswer,
                         ::testing::Values(AnswerCase{"ok_keeps_preselection", "IDOK", 1, 1, 0},
                                           AnswerCase{"pick_then_ok", "1000=3;IDOK", 1, 3, 1},
                                           AnswerCase{"cancel", "IDCANCEL", 0, -2, 0},
                                           AnswerCase{"numeric_command", "2", 0, -2, 0},
                                           AnswerCase{"item_out_of_range", "1000=9;IDOK", -1, -2, 0},
                                           AnswerCase{"never_ends", "1000=2", -1, -2, 1},
                                           AnswerCase{"not_a_step", "bogus", -1, -2, 0}),
                         [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

TEST(Dialog, MissingTemplateFails) {
  Result result;
  winapi::setDialogAnswer("IDOK");
  EXPECT_EQ(DialogBoxParamA(nullptr, "NO_SUCH_DIALOG", nullptr, testDialogProc, reinterpret_cast<LPARAM>(&result)), -1);
  winapi::setDialogAnswer("");
}

TEST(Dialog, ListMessagesFollowTheListBox) {
  Result result;
  result.onInit = [](HWND dialog) {
    HWND list = GetDlgItem(dialog, 1000);
    // A failed ASSERT returns from this lambda only; the dialog still goes on to its scripted
    // IDOK.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageA(list, CB_GETLBTEXTLEN, 2, 0), 5);
    char text[16] = {};
    EXPECT_EQ(SendMessageA(list, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text)), 5);
    EXPECT_STREQ(text, "third");
    // An index outside the list clears the selection.
    EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR);
    // With four items the last index is 3, so 4 is refused just as -1 is. The next call selects 3
    // and returns it, and that is the index OK reports at the end.
    EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, 4, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, 3, 0), 3);
    char title[32] = {};
    GetWindowTextA(dialog, title, sizeof title);
    EXPECT_STREQ(title, "Picker");
  };
  EXPECT_EQ(run(result, "IDOK"), 1);
  EXPECT_EQ(result.selection, 3);
}

// SDL_PushEvent copies the event, so the same struct can be turned into the release and pushed
// again.
void pushKey(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = scancode;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
}

void pushClick(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
  e.type = SDL_MOUSEBUTTONUP;
  SDL_PushEvent(&e);
}

class InteractiveDialog : public ::testing::Test {
protected:
  // Skipping in SetUp keeps the test body from running, so no dialog waits for input that cannot
  // come.
  void SetUp() override {
    if (!test_support::ensureDisplay() || !winapi::videoAvailable())
      GTEST_SKIP() << "no X display";
  }
};

// From the preselected 1 the selection goes to 2 and 3; the third Down changes nothing and sends
// no notification, hence two changes for three presses.
TEST_F(InteractiveDialog, KeyboardMovesTheSelectionAndEnterIsOk) {
  Result result;
  result.onInit = [](HWND) {
    pushKey(SDLK_DOWN, SDL_SCANCODE_DOWN);
    pushKey(SDLK_DOWN, SDL_SCANCODE_DOWN);
    pushKey(SDLK_DOWN, SDL_SCANCODE_DOWN); // past the end: stays on the last item
    pushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
  };
  EXPECT_EQ(run(result, ""), 1);
  EXPECT_EQ(result.selection, 3);
  EXPECT_EQ(result.changes, 2);
}

// Up moves from 1 to 0, the single change. While the list is open Return only closes it; if it
// pressed OK, the dialog would return 1 instead of going on to Cancel's 0.
TEST_F(InteractiveDialog, DroppedListAndTabToCancel) {
  Result result;
  result.onInit = [](HWND) {
    pushKey(SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_LALT); // opens the list
    pushKey(SDLK_UP, SDL_SCANCODE_UP);
    pushKey(SDLK_RETURN, SDL_SCANCODE_RETURN); // picks "first" and closes the list
    pushKey(SDLK_TAB, SDL_SCANCODE_TAB);
    pushKey(SDLK_TAB, SDL_SCANCODE_TAB); // Cancel has the focus
    pushKey(SDLK_SPACE, SDL_SCANCODE_SPACE);
  };
  EXPECT_EQ(run(result, ""), 0);
  EXPECT_EQ(result.changes, 1);
}

TEST_F(InteractiveDialog, EscapeCancels) {
  Result result;
  result.onInit = [](HWND) { pushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); };
  EXPECT_EQ(run(result, ""), 0);
}

TEST_F(InteractiveDialog, MousePicksFromTheListAndPressesOk) {
  Result result;
  result.onInit = [](HWND) {
    // Dialog units to pixels: x × 6 / 4, y × 13 / 8. The list opens above the box (no room below).
    pushClick(100, 124 * 13 / 8 + 5); // the list box
    // The box's top is 124 × 13 / 8 = 201 in integer arithmetic, so four rows of 16 pixels plus 2
    // put the list's top at 135. The click at y = 135 + 1 + 32 + 8 = 176 falls in the middle of
    // row 2, and OK is hit at 227, 244.
    const int listTop = 124 * 13 / 8 - (4 * 16 + 2);
    pushClick(100, listTop + 1 + 2 * 16 + 8);       // "third"
    pushClick(145 * 6 / 4 + 10, 144 * 13 / 8 + 10); // OK
  };
  EXPECT_EQ(run(result, ""), 1);
  EXPECT_EQ(result.selection, 2);
}

} // namespace
