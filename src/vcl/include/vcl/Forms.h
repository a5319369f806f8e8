// The GUI class library the application is written against: the application object, forms built
// from their stored settings, events bound by name to published methods, and the message loop.
// forms.cpp holds what is the same everywhere and calls a window-system backend (WindowSystem.h:
// forms_win32.cpp on Windows; forms_x11.cpp or forms_wayland.cpp on Linux; forms_web.cpp in a web
// page) for the rest.
#pragma once

#include <windows.h>

// Extended, the x87's extended precision on every platform, as the class library's System gives it.
#include "Extended.h"

#include <string_view>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* Owner) : Owner(Owner) {}
    TComponent* Owner;
};

// A colour: 0x00BBGGRR, or a system colour with the top byte 0xFF and the system index below.
typedef int TColor;
constexpr TColor clBlack = 0x000000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clWindowText = TColor(0xFF000008);
constexpr TColor clBtnFace = TColor(0xFF00000F);

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
typedef unsigned TBorderIcons;
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };

struct TFontSettings {
    int Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    int Height = -11;
    const char* Name = "MS Sans Serif";
    unsigned Style = 0;
};

// A form's stored settings; what a form's table does not name keeps the default given here.
// NOTE: Left, Top, Font, BorderStyle, BorderIcons, WindowState and Position are kept as stored but
// no backend reads them: the program's one form asks for the defaults (a sizeable window in the
// normal state, placed by the window system), which is what every backend makes, and it draws no
// text.
struct TFormSettings {
    const char* Name = "";
    int Left = 0;
    int Top = 0;
    const char* Caption = "";  // UTF-8
    int ClientWidth = 0;
    int ClientHeight = 0;
    TColor Color = clBtnFace;
    TFontSettings Font{};
    bool OldCreateOrder = false;
    int PixelsPerInch = 96;
    int TextHeight = 13;
    const char* OnCreate = nullptr;
    const char* OnPaint = nullptr;
    TBorderStyle BorderStyle = bsSizeable;
    TBorderIcons BorderIcons = biSystemMenu | biMinimize | biMaximize;
    TWindowState WindowState = wsNormal;
    TPosition Position = poDefaultPosOnly;
};

// The client size a form opens with on a screen of the given dots per inch: the font scales with
// the screen, and the client size by the ratio of the new text height to the stored one.
struct TClientSize {
    int Width;
    int Height;
};
TClientSize ScaledClientSize(const TFormSettings& Settings, int ScreenPixelsPerInch);

class TForm;

// An event handler: a method of a form, called with the object that raised the event.
struct TNotifyEvent {
    TForm* Data = nullptr;
    void (TForm::*Code)(TObject* Sender) = nullptr;
    explicit operator bool() const { return Data != nullptr && Code != nullptr; }
    void operator()(TObject* Sender) const { (Data->*Code)(Sender); }
};

// One entry of a form class's table of published event handlers.
struct TPublishedMethod {
    const char* Name;
    void (TForm::*Code)(TObject* Sender);
};

// Turns a handler of a derived form into a table entry.
template <class TDerived>
constexpr TPublishedMethod Published(const char* Name, void (TDerived::*Code)(TObject*)) {
    return {Name, static_cast<void (TForm::*)(TObject*)>(Code)};
}

struct TFormWindow;  // the platform's record of a form's window

class TForm : public TComponent {
public:
    TForm(TComponent* Owner, const TFormSettings& Settings);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    // The window, created hidden on first use.
    HWND Handle();
    // The size of the client area now, in pixels.
    int ClientWidth() const;
    int ClientHeight() const;

    TNotifyEvent OnCreate;
    TNotifyEvent OnPaint;

    const TFormSettings& Settings() const { return Settings_; }

    // Binds the stored event names to published methods and fires OnCreate.
    void AfterConstruction();
    // Runs OnPaint; the backend has erased the client area first where its erase policy says so.
    void Paint();
    // Makes the window visible.
    void Show();
    // Asks the form to close; closing the main form ends the application's Run.
    void Close();
    bool Closed() const { return Closed_; }

    // The platform's record of the window, or null before the window exists.
    TFormWindow* Window() const { return Window_; }

protected:
    // The form class's published event handlers, looked up by the names in the settings.
    virtual std::vector<TPublishedMethod> PublishedMethods() const { return {}; }

private:
    TNotifyEvent MethodAddress(const char* Name) const;

    TFormSettings Settings_;
    TFormWindow* Window_ = nullptr;
    bool Closed_ = false;
};

class TApplication : public TComponent {
public:
    TApplication() : TComponent(nullptr) {}

    // Connects to the window system; without one it says so on stderr and ends the process.
    void Initialize();
    // Builds a form of the given class, stores it in Reference and fires its OnCreate; the first
    // form created becomes the main form.
    template <class TFormClass>
    void CreateForm(TFormClass*& Reference) {
        auto* Form = new TFormClass(this);
        Reference = Form;
        Forms_.push_back(Form);
        if (MainForm == nullptr) MainForm = Form;
        Form->AfterConstruction();
    }
    // Shows the main form and runs the message loop until the main form closes; then destroys the
    // forms it created, their windows with them.
    // NOTE: the application's own handles on a window (its DC and RC) are not released: the
    // window's device context goes with the window, the rendering context lives as long as the
    // process, and no reference to a form (Form1) is used after Run.
    void Run();

    TForm* MainForm = nullptr;
    const std::vector<TForm*>& Forms() const { return Forms_; }

private:
    // Destroys every form, the last created first.
    void DestroyForms();

    std::vector<TForm*> Forms_;
};

extern TApplication* Application;
