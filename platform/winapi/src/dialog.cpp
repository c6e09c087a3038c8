// Modal dialogs from registered templates: a small SDL window with a picture, labels, a drop-down
// list and push buttons that a person works with keyboard or mouse, or a scripted answer for tests.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "resources_internal.h"
#include "window_internal.h"

namespace winapi::detail {

struct Control {
  ControlKind kind;
  int id;
  std::string text;
  SDL_Rect rect; // pixels
  bool tabStop;
  std::vector<std::string> items;
  int selection = -1;
  bool dropped = false;
  int hot = -1;
  bool pressed = false;
  std::shared_ptr<const Bitmap> bitmap;
  std::uintptr_t dialog = 0;
};

namespace {

// Dialog units of an 8-point sans-serif dialog font: 6 × 13 pixels of base unit.
int dluX(int units) { return units * 6 / 4; }
int dluY(int units) { return units * 13 / 8; }

constexpr int itemHeight = 16;
constexpr int comboHeight = 21;

std::mutex answerMutex;
bool answerRead = false;
std::string answerText;

std::string currentAnswer() {
  std::lock_guard guard(answerMutex);
  if (!answerRead) {
    answerRead = true;
    if (const char *env = std::getenv("KORVANE_DIALOG_ANSWER"))
      answerText = env;
  }
  return answerText;
}

struct Font {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  Font() {
    if (FT_Init_FreeType(&library))
      return;
    for (const char *path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf"})
      if (!FT_New_Face(library, path, 0, &face))
        break;
    if (face)
      FT_Set_Pixel_Sizes(face, 0, 12);
  }
  ~Font() {
    if (face)
      FT_Done_Face(face);
    if (library)
      FT_Done_FreeType(library);
  }
};

Font &font() {
  static Font f;
  return f;
}

struct Dialog {
  WindowPtr window;
  std::vector<WindowPtr> controls;
  int focus = -1; // index into controls
  bool dirty = true;
};

std::map<std::uintptr_t, Dialog *> &dialogs() {
  static std::map<std::uintptr_t, Dialog *> d;
  return d;
}

Dialog *dialogOf(std::uintptr_t id) {
  auto it = dialogs().find(id);
  return it == dialogs().end() ? nullptr : it->second;
}

void markDirty(std::uintptr_t dialogId) {
  if (Dialog *d = dialogOf(dialogId))
    d->dirty = true;
}

// Drawing on the window's surface.
void fill(SDL_Surface *s, SDL_Rect r, Uint32 rgb) {
  SDL_FillRect(s, &r, SDL_MapRGB(s->format, Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb)));
}

void frame(SDL_Surface *s, SDL_Rect r, Uint32 topLeft, Uint32 bottomRight) {
  fill(s, {r.x, r.y, r.w, 1}, topLeft);
  fill(s, {r.x, r.y, 1, r.h}, topLeft);
  fill(s, {r.x, r.y + r.h - 1, r.w, 1}, bottomRight);
  fill(s, {r.x + r.w - 1, r.y, 1, r.h}, bottomRight);
}

int textWidth(const std::string &text) {
  FT_Face face = font().face;
  if (!face)
    return 0;
  int width = 0;
  for (unsigned char c : text)
    if (!FT_Load_Char(face, c, FT_LOAD_DEFAULT))
      width += static_cast<int>(face->glyph->advance.x >> 6);
  return width;
}

void drawText(SDL_Surface *s, int x, int top, const std::string &text, Uint32 rgb, const SDL_Rect &clip) {
  FT_Face face = font().face;
  if (!face)
    return;
  const int baseline = top + 10;
  SDL_LockSurface(s);
  for (unsigned char c : text) {
    if (FT_Load_Char(face, c, FT_LOAD_RENDER))
      continue;
    const FT_Bitmap &bm = face->glyph->bitmap;
    const int gx = x + face->glyph->bitmap_left, gy = baseline - face->glyph->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row)
      for (unsigned col = 0; col < bm.width; ++col) {
        const int px = gx + int(col), py = gy + int(row);
        if (px < clip.x || py < clip.y || px >= clip.x + clip.w || py >= clip.y + clip.h || px >= s->w || py >= s->h)
          continue;
        const unsigned a = bm.buffer[row * bm.pitch + col];
        if (!a)
          continue;
        Uint32 *pixel = reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(s->pixels) + py * s->pitch) + px;
        Uint8 r, g, b;
        SDL_GetRGB(*pixel, s->format, &r, &g, &b);
        const auto mix = [a](unsigned from, unsigned to) { return Uint8((from * (255 - a) + to * a) / 255); };
        *pixel = SDL_MapRGB(s->format, mix(r, (rgb >> 16) & 0xFF), mix(g, (rgb >> 8) & 0xFF), mix(b, rgb & 0xFF));
      }
    x += static_cast<int>(face->glyph->advance.x >> 6);
  }
  SDL_UnlockSurface(s);
}

SDL_Rect listRect(const Control &combo, int windowHeight) {
  const int h = static_cast<int>(combo.items.size()) * itemHeight + 2;
  SDL_Rect r{combo.rect.x, combo.rect.y + comboHeight, combo.rect.w, h};
  if (r.y + r.h > windowHeight)
    r.y = std::max(0, combo.rect.y - h);
  return r;
}

void render(Dialog &d) {
  SDL_Window *sdl = d.window->sdl;
  SDL_Surface *s = sdl ? SDL_GetWindowSurface(sdl) : nullptr;
  if (!s)
    return;
  fill(s, {0, 0, s->w, s->h}, 0xF0F0F0);
  const Control *open = nullptr;
  for (std::size_t i = 0; i < d.controls.size(); ++i) {
    const Control &c = *d.controls[i]->control;
    const bool focused = static_cast<int>(i) == d.focus;
    switch (c.kind) {
    case ControlKind::Picture: {
      fill(s, c.rect, 0xF0F0F0);
      if (c.bitmap) {
        const int ox = c.rect.x + (c.rect.w - c.bitmap->width) / 2, oy = c.rect.y + (c.rect.h - c.bitmap->height) / 2;
        SDL_LockSurface(s);
        for (int y = 0; y < c.bitmap->height; ++y)
          for (int x = 0; x < c.bitmap->width; ++x) {
            const int px = ox + x, py = oy + y;
            if (px < c.rect.x || py < c.rect.y || px >= c.rect.x + c.rect.w || py >= c.rect.y + c.rect.h)
              continue;
            const std::uint8_t *p = &c.bitmap->pixels[(std::size_t(y) * c.bitmap->width + x) * 3];
            reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(s->pixels) + py * s->pitch)[px] =
                SDL_MapRGB(s->format, p[0], p[1], p[2]);
          }
        SDL_UnlockSurface(s);
      }
      frame(s, c.rect, 0xA0A0A0, 0xFFFFFF);
      break;
    }
    case ControlKind::Static:
      drawText(s, c.rect.x, c.rect.y, c.text, 0x000000, {c.rect.x, c.rect.y, c.rect.w + 40, c.rect.h + 4});
      break;
    case ControlKind::ComboBox: {
      const SDL_Rect box{c.rect.x, c.rect.y, c.rect.w, comboHeight};
      fill(s, box, 0xFFFFFF);
      frame(s, box, 0x7A7A7A, 0x7A7A7A);
      const SDL_Rect text{box.x + 2, box.y + 2, box.w - 22, box.h - 4};
      if (focused && !c.dropped)
        fill(s, text, 0x0078D7);
      if (c.selection >= 0 && c.selection < static_cast<int>(c.items.size()))
        drawText(s, text.x + 2, text.y + 2, c.items[c.selection], focused && !c.dropped ? 0xFFFFFF : 0x000000, text);
      const SDL_Rect arrow{box.x + box.w - 19, box.y + 2, 17, box.h - 4};
      fill(s, arrow, 0xE5E5E5);
      for (int k = 0; k < 4; ++k)
        fill(s, {arrow.x + 5 + k, arrow.y + 7 + k, 8 - 2 * k, 1}, 0x000000);
      if (c.dropped)
        open = &c;
      break;
    }
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
      fill(s, c.rect, c.pressed ? 0xCCE4F7 : 0xE1E1E1);
      const bool isDefault = c.kind == ControlKind::DefaultButton;
      frame(s, c.rect, isDefault || focused ? 0x0078D7 : 0xADADAD, isDefault || focused ? 0x0078D7 : 0xADADAD);
      if (focused)
        frame(s, {c.rect.x + 3, c.rect.y + 3, c.rect.w - 6, c.rect.h - 6}, 0x505050, 0x505050);
      const int tw = textWidth(c.text);
      drawText(s, c.rect.x + (c.rect.w - tw) / 2, c.rect.y + (c.rect.h - 13) / 2, c.text, 0x000000, c.rect);
      break;
    }
    }
  }
  if (open) {
    const SDL_Rect list = listRect(*open, s->h);
    fill(s, list, 0xFFFFFF);
    frame(s, list, 0x646464, 0x646464);
    for (int i = 0; i < static_cast<int>(open->items.size()); ++i) {
      const SDL_Rect item{list.x + 1, list.y + 1 + i * itemHeight, list.w - 2, itemHeight};
      const bool hot = i == open->hot;
      if (hot)
        fill(s, item, 0x0078D7);
      drawText(s, item.x + 3, item.y + 2, open->items[i], hot ? 0xFFFFFF : 0x000000, item);
    }
  }
  SDL_UpdateWindowSurface(sdl);
  d.dirty = false;
}

void command(Dialog &d, int id, WORD code, HWND from) {
  callProc(handleOf(*d.window), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(from));
}

void choose(Dialog &d, const WindowPtr &combo, int index) {
  Control &c = *combo->control;
  if (index < 0 || index >= static_cast<int>(c.items.size()) || index == c.selection)
    return;
  c.selection = index;
  d.dirty = true;
  command(d, c.id, CBN_SELCHANGE, handleOf(*combo));
}

void moveFocus(Dialog &d, int step) {
  const int n = static_cast<int>(d.controls.size());
  for (int k = 1; k <= n; ++k) {
    const int i = ((d.focus + step * k) % n + n) % n;
    if (d.controls[i]->control->tabStop) {
      d.focus = i;
      d.dirty = true;
      return;
    }
  }
}

WindowPtr focused(Dialog &d) { return d.focus >= 0 ? d.controls[d.focus] : nullptr; }

WindowPtr droppedCombo(Dialog &d) {
  for (const WindowPtr &w : d.controls)
    if (w->control->kind == ControlKind::ComboBox && w->control->dropped)
      return w;
  return nullptr;
}

int defaultButton(Dialog &d) {
  for (const WindowPtr &w : d.controls)
    if (w->control->kind == ControlKind::DefaultButton)
      return w->control->id;
  return IDOK;
}

bool isButton(const Control &c) { return c.kind == ControlKind::Button || c.kind == ControlKind::DefaultButton; }

bool inside(const SDL_Rect &r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

void handleKey(Dialog &d, const SDL_Keysym &key) {
  const bool alt = (key.mod & KMOD_ALT) != 0;
  if (WindowPtr combo = droppedCombo(d)) {
    Control &c = *combo->control;
    const int n = static_cast<int>(c.items.size());
    switch (key.sym) {
    case SDLK_UP: c.hot = std::max(0, c.hot - 1); break;
    case SDLK_DOWN: c.hot = std::min(n - 1, c.hot + 1); break;
    case SDLK_HOME: c.hot = 0; break;
    case SDLK_END: c.hot = n - 1; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_F4:
    case SDLK_TAB:
      c.dropped = false;
      choose(d, combo, c.hot);
      break;
    case SDLK_ESCAPE: c.dropped = false; break;
    default: break;
    }
    if (alt && (key.sym == SDLK_UP || key.sym == SDLK_DOWN)) {
      c.dropped = false;
      choose(d, combo, c.hot);
    }
    d.dirty = true;
    return;
  }
  WindowPtr f = focused(d);
  switch (key.sym) {
  case SDLK_TAB: moveFocus(d, (key.mod & KMOD_SHIFT) ? -1 : 1); return;
  case SDLK_ESCAPE: command(d, IDCANCEL, BN_CLICKED, nullptr); return;
  case SDLK_RETURN:
  case SDLK_KP_ENTER:
    if (f && isButton(*f->control))
      command(d, f->control->id, BN_CLICKED, handleOf(*f));
    else
      command(d, defaultButton(d), BN_CLICKED, nullptr);
    return;
  case SDLK_SPACE:
    if (f && isButton(*f->control))
      command(d, f->control->id, BN_CLICKED, handleOf(*f));
    return;
  default: break;
  }
  if (!f || f->control->kind != ControlKind::ComboBox)
    return;
  Control &c = *f->control;
  const int n = static_cast<int>(c.items.size());
  if (key.sym == SDLK_F4 || (alt && (key.sym == SDLK_DOWN || key.sym == SDLK_UP))) {
    c.dropped = true;
    c.hot = std::max(0, c.selection);
    d.dirty = true;
    return;
  }
  switch (key.sym) {
  case SDLK_UP:
  case SDLK_LEFT: choose(d, f, c.selection < 0 ? 0 : c.selection - 1); break;
  case SDLK_DOWN:
  case SDLK_RIGHT: choose(d, f, c.selection + 1); break;
  case SDLK_HOME: choose(d, f, 0); break;
  case SDLK_END: choose(d, f, n - 1); break;
  default: break;
  }
}

void handleButton(Dialog &d, const SDL_MouseButtonEvent &button, int windowHeight) {
  if (button.button != SDL_BUTTON_LEFT)
    return;
  const bool down = button.type == SDL_MOUSEBUTTONDOWN;
  if (WindowPtr combo = droppedCombo(d)) {
    if (!down)
      return;
    Control &c = *combo->control;
    const SDL_Rect list = listRect(c, windowHeight);
    c.dropped = false;
    d.dirty = true;
    if (inside(list, button.x, button.y))
      choose(d, combo, (button.y - list.y - 1) / itemHeight);
    return;
  }
  for (std::size_t i = 0; i < d.controls.size(); ++i) {
    Control &c = *d.controls[i]->control;
    if (c.kind == ControlKind::ComboBox && down &&
        inside({c.rect.x, c.rect.y, c.rect.w, comboHeight}, button.x, button.y)) {
      d.focus = static_cast<int>(i);
      c.dropped = true;
      c.hot = std::max(0, c.selection);
      d.dirty = true;
      return;
    }
    if (isButton(c)) {
      if (down && inside(c.rect, button.x, button.y)) {
        d.focus = static_cast<int>(i);
        c.pressed = true;
        d.dirty = true;
      } else if (!down && c.pressed) {
        c.pressed = false;
        d.dirty = true;
        if (inside(c.rect, button.x, button.y))
          command(d, c.id, BN_CLICKED, handleOf(*d.controls[i]));
      }
    }
  }
}

} // namespace

LRESULT controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = find(hwnd);
  if (!w || !w->control)
    return 0;
  Control &c = *w->control;
  markDirty(c.dialog);
  const int count = static_cast<int>(c.items.size());
  switch (message) {
  case WM_SETTEXT: c.text = lParam ? reinterpret_cast<const char *>(lParam) : ""; return TRUE;
  case CB_ADDSTRING:
    if (c.kind != ControlKind::ComboBox)
      return CB_ERR;
    c.items.emplace_back(lParam ? reinterpret_cast<const char *>(lParam) : "");
    return count;
  case CB_GETCOUNT: return c.kind == ControlKind::ComboBox ? count : CB_ERR;
  case CB_GETCURSEL: return c.kind == ControlKind::ComboBox ? c.selection : CB_ERR;
  case CB_SETCURSEL: {
    if (c.kind != ControlKind::ComboBox)
      return CB_ERR;
    // An index outside the list clears the selection, as the list box does.
    const auto index = static_cast<std::intptr_t>(wParam);
    if (index < 0 || index >= count) {
      c.selection = -1;
      return CB_ERR;
    }
    c.selection = static_cast<int>(index);
    return c.selection;
  }
  case CB_RESETCONTENT:
    c.items.clear();
    c.selection = -1;
    return 0;
  case CB_GETLBTEXTLEN: {
    const auto index = static_cast<std::intptr_t>(wParam);
    return index >= 0 && index < count ? static_cast<LRESULT>(c.items[index].size()) : CB_ERR;
  }
  case CB_GETLBTEXT: {
    const auto index = static_cast<std::intptr_t>(wParam);
    if (index < 0 || index >= count || !lParam)
      return CB_ERR;
    std::memcpy(reinterpret_cast<char *>(lParam), c.items[index].c_str(), c.items[index].size() + 1);
    return static_cast<LRESULT>(c.items[index].size());
  }
  case CB_SHOWDROPDOWN:
    c.dropped = wParam != 0;
    c.hot = std::max(0, c.selection);
    return TRUE;
  case CB_GETDROPPEDSTATE: return c.dropped ? TRUE : FALSE;
  default: return 0;
  }
}

WindowPtr activeDialog() {
  for (auto it = dialogs().rbegin(); it != dialogs().rend(); ++it)
    if (it->second->window->owner == std::this_thread::get_id())
      return it->second->window;
  return nullptr;
}

bool dialogHandlesEvent(const WindowPtr &window, const SDL_Event &event) {
  Dialog *d = dialogOf(window->id);
  if (!d)
    return false;
  int windowHeight = 0;
  if (window->sdl)
    SDL_GetWindowSize(window->sdl, nullptr, &windowHeight);
  switch (event.type) {
  case SDL_WINDOWEVENT:
    if (event.window.event == SDL_WINDOWEVENT_CLOSE)
      callProc(handleOf(*window), WM_CLOSE, 0, 0);
    else
      d->dirty = true;
    break;
  case SDL_KEYDOWN: handleKey(*d, event.key.keysym); break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: handleButton(*d, event.button, windowHeight); break;
  case SDL_MOUSEMOTION:
    if (WindowPtr combo = droppedCombo(*d)) {
      const SDL_Rect list = listRect(*combo->control, windowHeight);
      if (inside(list, event.motion.x, event.motion.y)) {
        combo->control->hot = (event.motion.y - list.y - 1) / itemHeight;
        d->dirty = true;
      }
    }
    break;
  case SDL_MOUSEWHEEL:
    if (WindowPtr f = focused(*d); f && f->control->kind == ControlKind::ComboBox && !f->control->dropped)
      choose(*d, f, f->control->selection + (event.wheel.y > 0 ? -1 : 1));
    break;
  default: break;
  }
  return true;
}

} // namespace winapi::detail

using namespace winapi::detail;

namespace winapi {

void setDialogAnswer(const std::string &answer) {
  std::lock_guard guard(answerMutex);
  answerRead = true;
  answerText = answer;
}

} // namespace winapi

namespace {

int commandId(const std::string &step) {
  if (step == "IDOK")
    return IDOK;
  if (step == "IDCANCEL")
    return IDCANCEL;
  char *end = nullptr;
  const long id = std::strtol(step.c_str(), &end, 10);
  return end && *end == 0 && !step.empty() ? static_cast<int>(id) : -1;
}

// Works the dialog as the answer says; false when the answer cannot be carried out.
bool answer(Dialog &d, const std::string &text) {
  std::stringstream steps(text);
  std::string step;
  while (std::getline(steps, step, ';') && !d.window->dialogEnded) {
    const auto eq = step.find('=');
    if (eq != std::string::npos) {
      const int id = commandId(step.substr(0, eq));
      const int index = commandId(step.substr(eq + 1));
      WindowPtr combo = find(GetDlgItem(handleOf(*d.window), id));
      if (!combo || combo->control->kind != winapi::ControlKind::ComboBox || index < 0 ||
          index >= static_cast<int>(combo->control->items.size()))
        return false;
      choose(d, combo, index);
      continue;
    }
    const int id = commandId(step);
    if (id < 0)
      return false;
    command(d, id, BN_CLICKED, GetDlgItem(handleOf(*d.window), id));
  }
  return d.window->dialogEnded;
}

void destroyDialog(Dialog &d) {
  SDL_Window *sdl = d.window->sdl;
  for (const WindowPtr &c : d.controls)
    removeWindow(c->id);
  d.window->sdl = nullptr;
  DestroyWindow(handleOf(*d.window));
  dialogs().erase(d.window->id);
  if (sdl)
    SDL_DestroyWindow(sdl);
}

} // namespace

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  std::shared_ptr<const winapi::DialogTemplate> tmpl = findDialog(winapi::resourceName(templateName));
  if (!tmpl || !proc)
    return -1;
  const std::string scripted = currentAnswer();
  if (scripted.empty() && !ensureVideo())
    return -1;

  auto window = std::make_shared<Window>();
  window->className = "#32770";
  window->dialogProc = proc;
  window->style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  window->title = tmpl->caption;
  window->parent = reinterpret_cast<std::uintptr_t>(parent);
  window->width = dluX(tmpl->cx);
  window->height = dluY(tmpl->cy);
  addWindow(window);
  Dialog d;
  d.window = window;
  dialogs()[window->id] = &d;
  for (const winapi::DialogControl &t : tmpl->controls) {
    auto c = std::make_shared<Control>();
    c->kind = t.kind;
    c->id = t.id;
    c->text = t.text;
    c->rect = SDL_Rect{dluX(t.x), dluY(t.y), dluX(t.cx), dluY(t.cy)};
    c->tabStop = t.tabStop;
    c->dialog = window->id;
    if (t.kind == winapi::ControlKind::Picture)
      c->bitmap = findBitmap(t.text);
    auto w = std::make_shared<Window>();
    w->className = t.kind == winapi::ControlKind::ComboBox
                       ? "ComboBox"
                       : (t.kind == winapi::ControlKind::Static ? "Static" : "Button");
    w->style = WS_CHILD | WS_VISIBLE | (t.tabStop ? WS_TABSTOP : 0);
    w->title = t.text;
    w->parent = window->id;
    w->controlId = t.id;
    w->control = c;
    addWindow(w);
    d.controls.push_back(w);
  }
  if (scripted.empty()) {
    window->sdl = SDL_CreateWindow(tmpl->caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window->width,
                                   window->height, SDL_WINDOW_HIDDEN);
    if (!window->sdl) {
      destroyDialog(d);
      return -1;
    }
  }
  HWND hwnd = handleOf(*window);
  HWND firstTab = nullptr;
  for (std::size_t i = 0; i < d.controls.size(); ++i)
    if (d.controls[i]->control->tabStop) {
      firstTab = handleOf(*d.controls[i]);
      break;
    }
  // A true answer lets the dialog manager put the focus on the first tab stop.
  if (callProc(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), param))
    moveFocus(d, 1);

  INT_PTR result = -1;
  if (!scripted.empty()) {
    if (answer(d, scripted))
      result = window->endResult;
  } else {
    SDL_SetWindowTitle(window->sdl, window->title.c_str());
    SDL_ShowWindow(window->sdl);
    SDL_RaiseWindow(window->sdl);
    while (!window->dialogEnded) {
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, 100)) {
        do {
          if (event.type == SDL_QUIT)
            callProc(hwnd, WM_CLOSE, 0, 0);
          else
            translateEvent(event);
        } while (!window->dialogEnded && SDL_PollEvent(&event));
      }
      runPendingCalls();
      if (d.dirty && !window->dialogEnded)
        render(d);
    }
    result = window->endResult;
  }
  destroyDialog(d);
  return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  WindowPtr w = find(dialog);
  if (!w || !w->dialogProc)
    return FALSE;
  w->dialogEnded = true;
  w->endResult = result;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard guard(lock());
  for (const WindowPtr &w : windowsOwnedBy(std::this_thread::get_id()))
    if (w->control && w->parent == reinterpret_cast<std::uintptr_t>(dialog) && w->controlId == id)
      return handleOf(*w);
  return nullptr;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, message, wParam, lParam) : 0;
}
