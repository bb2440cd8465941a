// kyr-ship-patch: the Linux program. The dialogs "MAIN" and "PATH" as the Windows program
// shows them (texts, geometry and tab order from ui/resource.h), made with GTK 3, over the
// same dialog logic (ui/DialogLogic.h). The game folder is proposed from the Wine prefix
// that holds the game (registry/GameLocator.h), as the player's Linux folder.
//
// Like the Windows program it takes no command-line options and ends with exit code 0 when
// "MAIN" closes; the only other exit is code 1 when no display can be opened.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KyrIcon.h"
#include "engine/Messages.h"
#include "platform/Host.h"
#include "platform/Seam.h"
#include "registry/GameLocator.h"
#include "ui/DialogLogic.h"
#include "ui/resource.h"

namespace {

struct DluSize {
  int width, height;
};
struct DluRect {
  int x, y, width, height;
};

// Dialog units, as Windows measures them: a quarter of the dialog font's average character
// width across, an eighth of its height down. Measured once on the first window.
struct BaseUnits {
  double x = 0;
  double y = 0;
};

BaseUnits Measure(GtkWidget* window) {
  PangoLayout* layout =
      gtk_widget_create_pango_layout(window, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return {width / 52.0, static_cast<double>(height)};
}

const BaseUnits& Units(GtkWidget* window) {
  static const BaseUnits units = Measure(window);
  return units;
}

int PixelsAcross(GtkWidget* window, int dialogUnits) {
  return static_cast<int>(std::lround(dialogUnits * Units(window).x / 4));
}
int PixelsDown(GtkWidget* window, int dialogUnits) {
  return static_cast<int>(std::lround(dialogUnits * Units(window).y / 8));
}

// GTK's themes pad buttons and entries for touch; these dialogs keep the compact controls
// of their templates, sized from the font, so that every control fits its place.
void LoadStyle() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  ".kyr-dialog button { min-height: 0; min-width: 0; padding: 0 4px; }\n"
                                  ".kyr-dialog entry { min-height: 0; padding: 0 4px; }\n",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The icon of the Windows program; none when the image loader cannot read it.
void SetDefaultIcon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
  if (loader == nullptr) return;
  if (gdk_pixbuf_loader_write(loader, kKyrIcon, sizeof(kKyrIcon), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

// A dialog made from a template: a window of fixed size whose controls sit where the
// template puts them. It runs modally, in a main loop of its own, until End(). Like the
// Windows dialog manager it moves the focus with Tab through its tab stops in template order,
// skipping disabled ones, and Esc and the close box end it.
class TemplateDialog {
 public:
  enum class Kind { kMain, kTool };

  TemplateDialog(const char* caption, DluSize size, GtkWindow* owner, Kind kind)
      : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
        fixed_(gtk_fixed_new()),
        loop_(g_main_loop_new(nullptr, FALSE)) {
    LoadStyle();
    GtkWindow* window = Window();
    gtk_style_context_add_class(gtk_widget_get_style_context(window_), "kyr-dialog");
    gtk_window_set_title(window, caption);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (owner != nullptr) {
      gtk_window_set_transient_for(window, owner);
      gtk_window_set_modal(window, TRUE);
    }
    if (kind == Kind::kTool) {
      gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
      gtk_window_set_skip_taskbar_hint(window, TRUE);
    }
    templateWidth_ = PixelsAcross(window_, size.width);
    templateHeight_ = PixelsDown(window_, size.height);
    gtk_widget_set_size_request(fixed_, templateWidth_, templateHeight_);
    gtk_container_add(GTK_CONTAINER(window_), fixed_);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  }
  ~TemplateDialog() {
    for (const std::unique_ptr<Command>& command : commands_) {
      if (command->pending != 0) g_source_remove(command->pending);
    }
    if (relayout_ != 0) g_source_remove(relayout_);
    gtk_widget_destroy(window_);
    g_main_loop_unref(loop_);
  }
  TemplateDialog(const TemplateDialog&) = delete;
  TemplateDialog& operator=(const TemplateDialog&) = delete;

  GtkWindow* Window() const { return GTK_WINDOW(window_); }

  // Controls are tab stops in the order they are added, as in a template.
  GtkWidget* AddButton(const char* text, DluRect rect) {
    return Place(gtk_button_new_with_label(text), rect, true);
  }
  GtkWidget* AddEntry(DluRect rect) { return Place(gtk_entry_new(), rect, true); }

  // A line of text below the controls that shows what the dialog is doing; hidden until then.
  GtkWidget* AddStatus(DluRect rect) {
    status_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(status_), 0);
    gtk_label_set_ellipsize(GTK_LABEL(status_), PANGO_ELLIPSIZE_END);
    gtk_widget_set_no_show_all(status_, TRUE);
    return Place(status_, rect, false);
  }

  // The window can be made wider: `stretched` grows with it, `following` keep their distance
  // to its right edge. It opens `extraWidth` dialog units wider than its template.
  void Stretch(GtkWidget* stretched, std::vector<GtkWidget*> following, int extraWidth) {
    stretched_ = stretched;
    following_ = std::move(following);
    gtk_window_set_resizable(Window(), TRUE);
    // The controls are placed anew for every width, never narrower than the template, so the
    // window must not take its least width from where they stand now.
    g_object_ref(fixed_);
    gtk_container_remove(GTK_CONTAINER(window_), fixed_);
    GtkWidget* viewport = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(viewport), GTK_POLICY_EXTERNAL,
                                   GTK_POLICY_NEVER);
    gtk_widget_set_size_request(viewport, templateWidth_, templateHeight_);
    gtk_container_add(GTK_CONTAINER(viewport), fixed_);
    g_object_unref(fixed_);
    gtk_container_add(GTK_CONTAINER(window_), viewport);
    GdkGeometry limits{};
    limits.min_width = templateWidth_;
    limits.min_height = templateHeight_;
    limits.max_width = G_MAXSHORT;
    limits.max_height = templateHeight_;
    gtk_window_set_geometry_hints(Window(), nullptr, &limits,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_set_default_size(Window(), templateWidth_ + PixelsAcross(window_, extraWidth),
                                templateHeight_);
    g_signal_connect(viewport, "size-allocate", G_CALLBACK(OnResized), this);
  }

  // While busy the dialog's controls are greyed and take no input, Esc and the close box do
  // nothing, and the status line shows. Input that arrives meanwhile is handled (and
  // dropped) before the dialog stops being busy, so none of it reaches what shows next.
  void SetBusy(bool busy) {
    if (busy == busy_) return;
    if (busy) {
      busy_ = true;
      focusBefore_ = gtk_window_get_focus(Window());
      sensitiveBefore_.clear();
      for (GtkWidget* stop : tabStops_) {
        sensitiveBefore_.push_back(gtk_widget_get_sensitive(stop));
        gtk_widget_set_sensitive(stop, FALSE);
      }
      if (status_ != nullptr) gtk_widget_show(status_);
      return;
    }
    gdk_display_sync(gtk_widget_get_display(window_));
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    for (const std::unique_ptr<Command>& command : commands_) {
      if (command->pending != 0) g_source_remove(command->pending);
      command->pending = 0;
    }
    busy_ = false;
    if (status_ != nullptr) {
      gtk_label_set_text(GTK_LABEL(status_), "");
      gtk_widget_hide(status_);
    }
    for (std::size_t i = 0; i < tabStops_.size() && i < sensitiveBefore_.size(); ++i) {
      gtk_widget_set_sensitive(tabStops_[i], sensitiveBefore_[i]);
    }
    if (focusBefore_ != nullptr && gtk_widget_is_sensitive(focusBefore_)) {
      gtk_widget_grab_focus(focusBefore_);
    }
  }
  void ShowStatus(const std::string& text) {
    if (status_ != nullptr) gtk_label_set_text(GTK_LABEL(status_), text.c_str());
  }
  GtkWidget* AddLabel(const char* text, DluRect rect) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    return Place(label, rect, false);
  }

  // Runs `run(context)` when `button` is pressed, from the main loop rather than inside the
  // press: a command that opens a dialog or a message box runs a loop of its own, and whoever
  // pressed the button (a screen reader, through the accessibility interface) would wait for
  // an answer until that closes.
  void OnPress(GtkWidget* button, void (*run)(void* context), void* context) {
    commands_.push_back(std::make_unique<Command>(Command{this, run, context, 0}));
    g_signal_connect(button, "clicked", G_CALLBACK(OnClicked), commands_.back().get());
  }

  // The button that Enter presses when the focus is on no other button.
  void SetDefault(GtkWidget* button) {
    gtk_widget_set_can_default(button, TRUE);
    gtk_window_set_default(Window(), button);
  }

  // Shows the dialog with the focus on its first tab stop and returns once it has ended.
  void Run() {
    // The focus is placed before the window shows: GTK would otherwise give it to the
    // control nearest the top left corner, and an edit box that had the focus once keeps
    // its text selected.
    for (GtkWidget* stop : tabStops_) {
      if (gtk_widget_is_sensitive(stop)) {
        gtk_widget_grab_focus(stop);
        break;
      }
    }
    gtk_widget_show_all(window_);
    running_ = true;
    g_main_loop_run(loop_);
  }

  // Hides the dialog; Run returns once the handler that called this has returned.
  void End() {
    if (!running_) return;
    running_ = false;
    gtk_widget_hide(window_);
    g_main_loop_quit(loop_);
  }

 private:
  GtkWidget* Place(GtkWidget* control, DluRect rect, bool tabStop) {
    const Placed placed{control, PixelsAcross(window_, rect.x), PixelsDown(window_, rect.y),
                        PixelsAcross(window_, rect.width), PixelsDown(window_, rect.height)};
    placed_.push_back(placed);
    gtk_widget_set_size_request(control, placed.width, placed.height);
    gtk_fixed_put(GTK_FIXED(fixed_), control, placed.x, placed.y);
    if (tabStop) tabStops_.push_back(control);
    return control;
  }

  // Places the controls of a stretching dialog for the width its window has now, once the
  // allocation is over (a size asked for during one would wait for the next).
  static void OnResized(GtkWidget*, GdkRectangle* area, gpointer self) {
    auto* dialog = static_cast<TemplateDialog*>(self);
    dialog->wantedExtra_ = std::max(0, area->width - dialog->templateWidth_);
    if (dialog->wantedExtra_ != dialog->extra_ && dialog->relayout_ == 0) {
      dialog->relayout_ = g_idle_add(Relayout, dialog);
    }
  }

  static gboolean Relayout(gpointer self) {
    auto* dialog = static_cast<TemplateDialog*>(self);
    dialog->relayout_ = 0;
    const int extra = dialog->wantedExtra_;
    dialog->extra_ = extra;
    for (const Placed& placed : dialog->placed_) {
      if (placed.control == dialog->stretched_ || placed.control == dialog->status_) {
        gtk_widget_set_size_request(placed.control, placed.width + extra, placed.height);
      } else if (std::find(dialog->following_.begin(), dialog->following_.end(),
                           placed.control) != dialog->following_.end()) {
        gtk_fixed_move(GTK_FIXED(dialog->fixed_), placed.control, placed.x + extra, placed.y);
      }
    }
    return G_SOURCE_REMOVE;
  }

  void MoveFocus(bool backwards) {
    const auto count = static_cast<std::ptrdiff_t>(tabStops_.size());
    std::ptrdiff_t at = 0;
    while (at < count && tabStops_[static_cast<std::size_t>(at)] != gtk_window_get_focus(Window())) {
      ++at;
    }
    if (at == count) at = backwards ? 0 : count - 1;
    for (std::ptrdiff_t step = 1; step <= count; ++step) {
      const std::ptrdiff_t next = ((backwards ? at - step : at + step) % count + count) % count;
      GtkWidget* stop = tabStops_[static_cast<std::size_t>(next)];
      if (gtk_widget_is_sensitive(stop) && gtk_widget_get_visible(stop)) {
        gtk_widget_grab_focus(stop);
        return;
      }
    }
  }

  static gboolean OnKey(GtkWidget*, GdkEventKey* key, gpointer self) {
    auto* dialog = static_cast<TemplateDialog*>(self);
    if (dialog->busy_) return TRUE;
    switch (key->keyval) {
      case GDK_KEY_Escape:
        dialog->End();
        return TRUE;
      case GDK_KEY_Tab:
      case GDK_KEY_KP_Tab:
      case GDK_KEY_ISO_Left_Tab:
        dialog->MoveFocus(key->keyval == GDK_KEY_ISO_Left_Tab || (key->state & GDK_SHIFT_MASK));
        return TRUE;
      default:
        return FALSE;
    }
  }

  struct Command {
    TemplateDialog* dialog;
    void (*run)(void* context);
    void* context;
    guint pending;  // the idle source that will run it, or 0
  };
  struct Placed {
    GtkWidget* control;
    int x, y, width, height;  // pixels, where the template places it
  };

  static void OnClicked(GtkButton*, gpointer data) {
    auto* command = static_cast<Command*>(data);
    if (command->dialog->busy_) return;
    if (command->pending == 0) command->pending = g_idle_add(RunCommand, command);
  }

  static gboolean RunCommand(gpointer data) {
    auto* command = static_cast<Command*>(data);
    command->pending = 0;
    if (!command->dialog->busy_) command->run(command->context);
    return G_SOURCE_REMOVE;
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* dialog = static_cast<TemplateDialog*>(self);
    if (!dialog->busy_) dialog->End();
    return TRUE;  // the window stays until the dialog object goes
  }

  GtkWidget* window_;
  GtkWidget* fixed_;
  GMainLoop* loop_;
  std::vector<GtkWidget*> tabStops_;
  std::vector<std::unique_ptr<Command>> commands_;
  std::vector<Placed> placed_;
  int templateWidth_ = 0;
  int templateHeight_ = 0;
  GtkWidget* stretched_ = nullptr;
  std::vector<GtkWidget*> following_;
  int extra_ = 0;
  int wantedExtra_ = 0;
  guint relayout_ = 0;  // the idle source that places the controls anew, or 0
  GtkWidget* status_ = nullptr;
  bool busy_ = false;
  GtkWidget* focusBefore_ = nullptr;
  std::vector<gboolean> sensitiveBefore_;
  bool running_ = false;
};

// The application object, registered on the session bus when there is one: through it the
// session is asked not to end while an install or an uninstall runs. Null without a bus.
GtkApplication* application = nullptr;

// Set while RunBusy runs its work; a request to end the program (the session ends) then
// waits for the work, which it asks to stop, and the program ends after it.
bool working = false;
bool endRequested = false;

gboolean OnTerminate(gpointer signal) {
  if (!working) {
    std::signal(GPOINTER_TO_INT(signal), SIG_DFL);
    std::raise(GPOINTER_TO_INT(signal));
    return G_SOURCE_REMOVE;
  }
  endRequested = true;
  host::RequestInterruption();
  return G_SOURCE_CONTINUE;
}

// Runs `work` on a thread of its own while `dialog` stays responsive and busy: its status
// line follows the progress, and the session is asked not to log out meanwhile (`reason`
// says why). Returns once the work has ended and the input that arrived meanwhile has been
// dropped.
template <class Result>
Result RunBusy(TemplateDialog& dialog, const char* reason,
               const std::function<Result(const sequences::ProgressFunction&)>& work) {
  struct Shared {
    std::mutex mutex;
    std::optional<std::string> status;  // the newest status text not shown yet
    std::atomic<bool> done{false};
  } shared;
  dialog.SetBusy(true);
  const guint inhibit =
      application == nullptr
          ? 0
          : gtk_application_inhibit(application, dialog.Window(), GTK_APPLICATION_INHIBIT_LOGOUT,
                                    reason);
  const sequences::ProgressFunction progress = [&shared](const sequences::Progress& step) {
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.status = ui::ProgressText(step);
    }
    g_main_context_wakeup(nullptr);
  };
  Result result{};
  working = true;
  std::thread worker([&] {
    result = work(progress);
    shared.done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!shared.done) {
    g_main_context_iteration(nullptr, TRUE);
    std::optional<std::string> status;
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      status.swap(shared.status);
    }
    if (status) dialog.ShowStatus(*status);
  }
  worker.join();
  working = false;
  if (endRequested) std::exit(0);  // the run has ended soundly; nothing is left to show
  if (inhibit != 0) gtk_application_uninhibit(application, inhibit);
  dialog.SetBusy(false);
  return result;
}

// A message box owned by `owner`, as Windows shows one: its caption, an icon (none, the
// exclamation or the question mark), the text, and OK or Yes and No. Returns when it has been
// answered: true for OK or Yes.
enum class BoxIcon { kNone, kWarning, kQuestion };
bool ShowMessageBox(GtkWindow* owner, const char* caption, const std::string& message,
                    BoxIcon kind, bool yesNo) {
  GtkWidget* box = gtk_dialog_new_with_buttons(
      caption, owner,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), nullptr,
      GTK_RESPONSE_NONE, nullptr);
  if (yesNo) {
    gtk_dialog_add_button(GTK_DIALOG(box), engine::messages::kYesButton, GTK_RESPONSE_YES);
    gtk_dialog_add_button(GTK_DIALOG(box), engine::messages::kNoButton, GTK_RESPONSE_NO);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(box), engine::messages::kOkButton, GTK_RESPONSE_OK);
  }
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
  atk_object_set_role(gtk_widget_get_accessible(box), ATK_ROLE_ALERT);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  if (kind != BoxIcon::kNone) {
    const bool warning = kind == BoxIcon::kWarning;
    GtkWidget* icon = gtk_image_new_from_icon_name(
        warning ? "dialog-warning" : "dialog-question", GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    atk_object_set_name(gtk_widget_get_accessible(icon),
                        warning ? engine::messages::kWarningIconName
                                : engine::messages::kQuestionIconName);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  }
  GtkWidget* text = gtk_label_new(message.c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 70);
  gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(box))), row);
  gtk_widget_show_all(row);

  // As on Windows, the question's default answer is No: Enter changes nothing.
  const GtkResponseType preset = yesNo ? GTK_RESPONSE_NO : GTK_RESPONSE_OK;
  gtk_dialog_set_default_response(GTK_DIALOG(box), preset);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), preset));
  const gint answer = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return answer == GTK_RESPONSE_OK || answer == GTK_RESPONSE_YES;
}

void ShowNotice(GtkWindow* owner, const ui::Notice& notice) {
  ShowMessageBox(owner, notice.Caption(), notice.text,
                 notice.error ? BoxIcon::kWarning : BoxIcon::kNone, false);
}

// ---- the game folder ------------------------------------------------------------------

// The Wine prefix in use, in which a typed Windows path ("C:\\Games\\XvT") is looked up:
// the one that holds the game once found, else the default one.
std::string winePrefix;

// The Wine prefixes a player runs programs in by default: WINEPREFIX, else ~/.wine.
std::vector<std::string> DefaultPrefixes() {
  std::vector<std::string> prefixes;
  if (const char* variable = std::getenv("WINEPREFIX"); variable != nullptr && *variable != '\0') {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(variable, error);
    prefixes.push_back(error ? std::string(variable) : absolute.string());
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    prefixes.push_back((std::filesystem::path(home) / ".wine").string());
  }
  return prefixes;
}

// gameFolder starts as "C:\": on Linux that is the C: drive of the player's Wine prefix,
// shown as its Linux folder when there is one. Without any prefix there is no folder to
// propose: it starts empty, and the edit box shows a hint.
void StartAtTheCDrive() {
  for (const std::string& prefix : DefaultPrefixes()) {
    const registry::MappedPath drive = registry::MapWindowsPath(prefix, "C:\\");
    if (drive.problem == registry::MapProblem::kNone && ui::SetGameFolder(drive.path)) {
      winePrefix = prefix;
      return;
    }
  }
  ui::SetGameFolder("");
}

// The game's registry entry, in the Wine prefix that holds the game: its Linux folder goes
// into gameFolder. With several copies found, the first (in the order LocateGame searches)
// is proposed; the player sees it and may choose another. Nothing found: gameFolder keeps
// what it holds.
void ReadRegisteredGameFolder() {
  const registry::Location location = registry::LocateGame();
  if (location.outcome == registry::Located::kFound) {
    if (ui::SetGameFolder(location.game.folder)) winePrefix = location.game.prefix;
  } else if (location.outcome == registry::Located::kSeveral && !location.candidates.empty()) {
    if (ui::SetGameFolder(location.candidates.front().folder)) {
      winePrefix = location.candidates.front().prefix;
    }
  }
}

// ---- "PATH" ---------------------------------------------------------------------------

struct PathDialog {
  TemplateDialog dialog;
  GtkWindow* owner;
  GtkWidget* edit = nullptr;
};

// The platform's folder chooser, opened on gameFolder (not on the text in the edit box). A
// chosen folder becomes gameFolder and the edit box's text; a cancel changes nothing.
void OnBrowse(void* data) {
  auto* path = static_cast<PathDialog*>(data);
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      ui::kChooserTitle, path->dialog.Window(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  // The text the Windows browser shows above its folders, here above the chooser's.
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(chooser));
  GtkWidget* heading = gtk_label_new(ui::kBrowseTitle);
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  gtk_widget_set_margin_start(heading, 6);
  gtk_widget_set_margin_top(heading, 6);
  gtk_box_pack_start(GTK_BOX(content), heading, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(content), heading, 0);
  gtk_widget_show(heading);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(files, TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  if (g_file_test(gameFolder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_filename(files, gameFolder);
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // Only folders with a local path can be chosen; anything else leaves everything as it was.
    gchar* chosen = gtk_file_chooser_get_filename(files);
    if (chosen != nullptr && ui::SetGameFolder(chosen)) {
      gtk_entry_set_text(GTK_ENTRY(path->edit), gameFolder);
    }
    g_free(chosen);
  }
  gtk_widget_destroy(chooser);
}

void OnCancel(void* data) { static_cast<PathDialog*>(data)->dialog.End(); }

void OnContinue(void* data) {
  auto* path = static_cast<PathDialog*>(data);
  const std::string typed = gtk_entry_get_text(GTK_ENTRY(path->edit));
  const ui::ContinueResult result = RunBusy<ui::ContinueResult>(
      path->dialog, ui::kInstallingReason, [&typed](const sequences::ProgressFunction& progress) {
        return ui::Continue(typed, winePrefix, progress);
      });
  if (!result.installed) {
    ShowNotice(path->dialog.Window(), result.notice);
    return;
  }
  // The success message belongs to "MAIN": this dialog has ended by then.
  path->dialog.End();
  ShowNotice(path->owner, result.notice);
}

void RunPathDialog(GtkWindow* owner) {
  PathDialog path{{PATH_CAPTION, {PATH_SIZE}, owner, TemplateDialog::Kind::kTool}, owner};
  TemplateDialog& dialog = path.dialog;
  GtkWidget* browse = dialog.AddButton(IDC_BROWSE_TEXT, {IDC_BROWSE_RECT});
  GtkWidget* cancel = dialog.AddButton(IDC_CANCEL_TEXT, {IDC_CANCEL_RECT});
  path.edit = dialog.AddEntry({IDC_GAME_FOLDER_RECT});
  GtkWidget* proceed = dialog.AddButton(IDC_CONTINUE_TEXT, {IDC_CONTINUE_RECT});
  dialog.AddStatus({PATH_STATUS_RECT});
  // Wide enough for a typical Proton path; wider still when the player makes it so.
  dialog.Stretch(path.edit, {browse, cancel, proceed}, ui::kPathExtraWidth);
  gtk_entry_set_placeholder_text(GTK_ENTRY(path.edit), ui::kGameFolderHint);
  // "..." is the default button: Enter in the edit box opens the folder chooser.
  dialog.SetDefault(browse);
  gtk_entry_set_activates_default(GTK_ENTRY(path.edit), TRUE);
  dialog.OnPress(browse, OnBrowse, &path);
  dialog.OnPress(cancel, OnCancel, &path);
  dialog.OnPress(proceed, OnContinue, &path);

  ReadRegisteredGameFolder();
  gtk_entry_set_text(GTK_ENTRY(path.edit), gameFolder);
  dialog.Run();
}

// ---- "MAIN" ---------------------------------------------------------------------------

struct MainDialog {
  TemplateDialog dialog;
  GtkWidget* install = nullptr;
  GtkWidget* uninstall = nullptr;
};

// Uninstall is usable exactly while the package folder holds an uninstall log.
void FollowUninstallLog(MainDialog& main) {
  const bool enabled = ui::UninstallEnabled();
  if (!enabled && gtk_window_get_focus(main.dialog.Window()) == main.uninstall) {
    // A disabled button cannot keep the focus; Install takes it.
    gtk_widget_grab_focus(main.install);
  }
  gtk_widget_set_sensitive(main.uninstall, enabled);
}

void OnInstall(void* data) {
  auto* main = static_cast<MainDialog*>(data);
  RunPathDialog(main->dialog.Window());
  FollowUninstallLog(*main);
}

// The uninstall; refused for files changed since the install, it asks whether to keep them
// aside and go on (No changes nothing).
void OnUninstall(void* data) {
  auto* main = static_cast<MainDialog*>(data);
  std::string question;
  auto uninstall = [&](bool keepChanged) {
    return RunBusy<ui::Notice>(main->dialog, ui::kUninstallingReason,
                               [&](const sequences::ProgressFunction& progress) {
                                 return ui::Uninstall(progress, keepChanged, &question);
                               });
  };
  ui::Notice notice = uninstall(false);
  if (!question.empty()) {
    if (!ShowMessageBox(main->dialog.Window(), ui::kQuestionCaption, question,
                        BoxIcon::kQuestion, true)) {
      FollowUninstallLog(*main);
      return;
    }
    notice = uninstall(true);
  }
  ShowNotice(main->dialog.Window(), notice);
  FollowUninstallLog(*main);
}

void RunMainDialog() {
  MainDialog main{{MAIN_CAPTION, {MAIN_SIZE}, nullptr, TemplateDialog::Kind::kMain}};
  TemplateDialog& dialog = main.dialog;
  main.install = dialog.AddButton(IDC_INSTALL_TEXT, {IDC_INSTALL_RECT});
  main.uninstall = dialog.AddButton(IDC_UNINSTALL_TEXT, {IDC_UNINSTALL_RECT});
  dialog.AddLabel(MAIN_TITLE_TEXT, {MAIN_TITLE_RECT});
  dialog.AddStatus({MAIN_STATUS_RECT});
  dialog.SetDefault(main.install);
  dialog.OnPress(main.install, OnInstall, &main);
  dialog.OnPress(main.uninstall, OnUninstall, &main);
  FollowUninstallLog(main);
  dialog.Run();
}

}  // namespace

// Command-line arguments are not used: the program has no options (GTK's own included).
int main() {
  g_set_prgname("kyr-ship-patch");
  g_set_application_name(MAIN_CAPTION);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s\n", engine::messages::kNoDisplayText);
    return 1;
  }
  // Ctrl-C in the terminal during an install: the install rolls back and says so.
  host::CatchInterruptions();
  SetDefaultIcon();
  host::seam::SlowDownFromEnvironment();
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    g_unix_signal_add(signal, OnTerminate, GINT_TO_POINTER(signal));
  }
  // Only for asking the session not to end during a run: without a session bus the program
  // works the same, without that request.
  application = gtk_application_new("org.kyrshippatch.KyrShipPatch", G_APPLICATION_NON_UNIQUE);
  if (!g_application_register(G_APPLICATION(application), nullptr, nullptr)) {
    g_clear_object(&application);
  }
  StartAtTheCDrive();
  RunMainDialog();
  if (application != nullptr) g_object_unref(application);
  return 0;
}
