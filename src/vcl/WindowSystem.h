// The contract between the class library and a window-system backend (X11, Wayland, Win32, the web
// page's canvas), both ways: what a backend implements (TWindowSystem, below) and the few calls it
// makes into the class library (the backend's calls, below). The library's platform-independent
// part (forms.cpp) chooses a backend at TApplication::Initialize, calls it for everything that
// touches the window system, and runs the message loop where the platform lets the program wait.
//
// A backend takes from Forms.h its types (TForm, TFormSettings, TClientSize, TColor) and
// ScaledClientSize, and reaches a form only through the backend's calls below: never through the
// application's methods of TForm or TApplication (Paint, Close, Closed, Settings, Window, Show,
// MainForm, Forms).
//
// The duties, each with the tests that hold it, by their CTest names without the row (the row names
// the port: /Linux the X11 build, /Wine the Windows build under Wine; Compositors/ rows run on
// Weston (pixman and GL), Sway, KWin, GNOME Shell and phoc), and the backends whose rows they are.
// Every backend meets each duty, or says at the top of its file that it does not:
//   - a hidden top-level window per form, with the caption (UTF-8), the client size scaled to the
//     screen's dpi, the application's icon and identity (ApplicationIdentity), position left to
//     the window manager (poDefaultPosOnly):
//       Ports/WindowTest.CarriesCaptionSizeClassProtocolsAndIcon, Dpi/DpiTest.ClientSizeFollowsTheScreenDpi,
//       Ports/ManagedProgramTest.TheWindowIsPlacedByTheSystemNotAtTheStoredPosition (X11, Win32);
//       ProgramTest.ToplevelCarriesTheCaptionAsTitleAndTheApplicationIdAndClosesWithStatusZero,
//       Compositors/Identity.TitleIsTheCaptionAndAppIdNamesTheDesktopEntry,
//       Scales/ScaleTest.FirstFrameIsTheWholeTreeInBufferPixels (Wayland);
//       Page.TitleIsTheCaption, Page.IconIsMainIcon,
//       Page/CanvasSizeTest.CanvasShowsTheReferenceTreeAtItsDevicePixels (web);
//   - a sizeable border with system menu, minimize and maximize (bsSizeable), the only style the
//     program's form asks for:
//       Ports/ManagedProgramTest.MinimizedAndRestoredToTheWholeTree (X11, Win32),
//       Answers/DecorationTest.TheWindowHasATitleBarWhereTheCompositorLeavesItToTheClient,
//       Compositors/Maximize.AndBackKeepsTheSize (Wayland);
//       no test reads the Win32 window's style bits; a page has no border (forms_web.cpp says so);
//   - the erase policy (ErasesBeforePaint below) and then OnPaint, for every exposed or resized
//     window, a burst of exposes and size changes folded into one paint:
//       Ports/WindowTest.RepaintsNeverShowTheFormColour, Sizes/ResizeTest.ShowsTheWholeTreeStretchedToTheNewClientArea,
//       Storms/StormTest.ResizeAndMapStormEndsInOneFrameOfTheFinalSize (X11, Win32);
//       Faults/VisualClassTest.WindowWithoutOpenGlShowsTheFormColour (X11);
//       Dpi/DpiChangeTest.TakesTheFormSizeAndRepaintsAtTheNewDpi (Win32);
//       Storms/StormTest.ConfigureStormEndsInOneFrameOfTheFinalSize, Compositors/Resize.ShowsTheWholeTreeAtTheNewSize,
//       Drivers/NoGlTest.WindowShowsInTheFormColourAndTheFirstLineNamesTheFailedCall (Wayland);
//       Page.BurstOfResizesGivesOnePaintOfTheLastSize,
//       Page.WithoutWebGlTheCanvasShowsTheFormColourAndOneLineNamesTheFailedCall (web);
//   - the window manager's close request closing the form (FormCloseRequested), its ping answered:
//       Ports/ManagedProgramTest.ClosingThroughTheManagerEndsWithStatusZero,
//       Ports/ManagedProgramTest.AnswersTheManagersPing (X11, Win32);
//       Compositors/Close.EndsTheProgramWithStatusZeroAndNothingOnStderr,
//       ProgramTest.CloseWithAConfigurePendingEndsWithStatusZero (Wayland);
//       Page.LeavingThePageEndsTheProgramWithStatusZero (web);
//   - a main window destroyed by another client, or a lost connection, ending the program with one
//     line on stderr and status 1:
//       Faults/DestroyedWindowTest.EndsWithinTwoSecondsWithStatusOne,
//       Faults/DestroyedWindowTest.DestroyedWhileResizedGivesOneLine (X11),
//       Faults/LostServerTest.EndsWithinTwoSecondsWithStatusOne (X11, and Wine's own X connection),
//       Moments/LostCompositorTest.KilledCompositorEndsTheProgramWithStatusOneAndOneLine,
//       Compositors/LostCompositor.EndsTheProgramWithOneLineAndStatusOne (Wayland);
//       no test destroys the Win32 window from another process; a page has neither (forms_web.cpp);
//   - teardown of what it creates (windows, their device contexts, GCs, colormaps, buffers), which
//     the application object asks for every form once Run's loop has ended; the connection
//     lives as long as the process:
//       Teardown/TeardownTest.FreedOverTheProgramsConnectionBeforeItEnds,
//       Memcheck.OpenPaintResizeCloseWithoutMemoryErrors (X11);
//       WaylandMemcheck.OpenPaintResizeCloseWithoutMemoryErrorsOrLeaks (Wayland);
//       Ports/ManyLivesTest.FiftyStartsAndClosesInARowAllEndCleanly (X11);
//       no test holds the Win32 or the web teardown.
#pragma once

#include <windows.h>

#include "vcl/Forms.h"

// A form's window as a backend keeps it: each backend derives its own record from this one.
struct TFormWindow {
    TFormWindow() = default;
    TFormWindow(const TFormWindow&) = delete;
    TFormWindow& operator=(const TFormWindow&) = delete;
    virtual ~TFormWindow() = default;
};

// --- What a backend implements ---

class TWindowSystem {
public:
    TWindowSystem() = default;
    TWindowSystem(const TWindowSystem&) = delete;
    TWindowSystem& operator=(const TWindowSystem&) = delete;
    virtual ~TWindowSystem() = default;

    // Creates the form's window, hidden, with its device context; ends the program with one line
    // on stderr when the window system refuses.
    virtual TFormWindow* CreateFormWindow(TForm& form) = 0;
    // Destroys a window this backend created and everything it holds.
    virtual void DestroyFormWindow(TFormWindow* window) = 0;
    // The handle the application sees for the window.
    virtual HWND Handle(const TFormWindow* window) const = 0;
    // The client area's size now, in the pixels OpenGL draws.
    virtual TClientSize ClientSize(const TFormWindow* window) const = 0;
    virtual void Show(TFormWindow* window) = 0;
    virtual void Hide(TFormWindow* window) = 0;
    // Shows the main form and runs the message loop until it closes: the class library's loop
    // (TWaitingWindowSystem) where the program can wait for events, the platform's own elsewhere.
    virtual void Run() = 0;
};

// A window system the program waits on for events: the class library runs the one message loop
// (forms.cpp) and the backend gives it its primitives. The loop shows the main form; then, until
// the main form closes, it handles every event that is waiting, paints each open form's window
// that needs it once, and flushes.
//   - X11 and Wayland: DispatchEvents waits for events and handles them; X11 takes one event a
//     time and says EventsWaiting while the connection holds more, Wayland takes all that are
//     waiting at once. The loop paints what they mark.
//   - Win32: DispatchEvents is GetMessage and DispatchMessage, one message a time; the system
//     folds a window's invalid regions into one WM_PAINT, which the backend handles as it is
//     dispatched, so no window is marked for the loop to paint.
//   - the web page does not use this loop: a page cannot wait, the browser's own loop calls the
//     backend (a canvas resized, the page hidden), and its Run hands the loop to the browser.
// Held by:
//   - the main form shown and painted: Managers/FirstFrameTest.EveryStartShowsTheWholeTreeAtTheManagersSize,
//     Ports/WindowTest.FirstFrameIsTheWholeTreeOnBlack (X11, Win32),
//     FirstConfigureTest.EveryStartsFirstBufferIsTheTreeAtTheSizeTheCompositorChose (Wayland);
//   - every waiting event taken before one paint: Storms/StormTest.ResizeAndMapStormEndsInOneFrameOfTheFinalSize
//     (X11, Win32), Storms/StormTest.ConfigureStormEndsInOneFrameOfTheFinalSize (Wayland);
//   - no paint for a window that cannot show one, a paint when it can again:
//     Ports/WindowTest.RepaintsTheWholeTreeAfterUnmapAndMap (X11, Win32);
//   - the loop ends with the main form: Ports/ManagedProgramTest.ClosingThroughTheManagerEndsWithStatusZero
//     (X11, Win32), Compositors/Close.EndsTheProgramWithStatusZeroAndNothingOnStderr (Wayland);
//   - a paint for a window other than the main form's, and the loop ended by WM_QUIT from elsewhere:
//     no test (the program has one form, and nothing else posts WM_QUIT).
class TWaitingWindowSystem : public TWindowSystem {
public:
    // The class library's message loop (forms.cpp).
    void Run() final;

    // Waits for the next events and handles them; false when the window system ends the loop
    // itself (Win32's WM_QUIT, or no message queue to read).
    virtual bool DispatchEvents() = 0;
    // Whether more events have arrived, to be handled before the next paint.
    virtual bool EventsWaiting() = 0;
    // Whether the window is owed a paint and can show one now (mapped, configured).
    virtual bool NeedsPaint(const TFormWindow* window) const = 0;
    // Paints the window now, the paint it was owed taken: erased where ErasesBeforePaint says,
    // then PaintForm.
    virtual void PaintWindow(TFormWindow* window) = 0;
    // Sends what the paints asked of the window system.
    virtual void Flush() = 0;
};

// The backend for this process: the platform's one, or on Linux the one the environment chooses.
// Null, with one line on stderr, when no window system can be reached.
TWindowSystem* ConnectWindowSystem();

// --- What a backend calls on the class library (and nothing else of it but ScaledClientSize) ---

// The form's stored settings, which its window is made from: name, caption, client size, colour.
// Held by Ports/WindowTest.CarriesCaptionSizeClassProtocolsAndIcon, Dpi/DpiTest.ClientSizeFollowsTheScreenDpi
// and, for ScaledClientSize's rule itself, Dpi/ScaledClientSizeTest.ScalesByTheRoundedTextHeight.
const TFormSettings& FormSettings(const TForm& form);

// The erase policy of every backend: the form's colour is filled in before OnPaint, except where
// OpenGL draws on the window (a rendering context current on its device context), whose frame
// replaces the whole client area at the swap; erasing there would show the form's colour until then.
// Held by Ports/WindowTest.RepaintsNeverShowTheFormColour (no erase under OpenGL) and
// Faults/VisualClassTest.WindowWithoutOpenGlShowsTheFormColour (the erase without it).
bool ErasesBeforePaint(HDC dc);

// The form's client area needs painting now, the backend having erased it where ErasesBeforePaint
// says: runs the form's OnPaint. Held by Ports/WindowTest.FirstFrameIsTheWholeTreeOnBlack and,
// without a backend, ClientSizes/PaintSequence.SetsUpDrawsTheStripsAndSwapsOnTheFormsDC.
void PaintForm(TForm& form);

// The window system asked the form to close (WM_DELETE_WINDOW, xdg_toplevel.close, libdecor's
// close button, WM_CLOSE, the page hidden): the form closes and its window is hidden; the main
// form's close ends the loop. Held by Ports/ManagedProgramTest.ClosingThroughTheManagerEndsWithStatusZero,
// Compositors/Close.EndsTheProgramWithStatusZeroAndNothingOnStderr,
// Page.LeavingThePageEndsTheProgramWithStatusZero.
void FormCloseRequested(TForm& form);

// Whether the form is the application's main form, whose end ends the program: X11 ends when its
// window is destroyed from outside, Win32 posts WM_QUIT when it is hidden, the page ends when it
// is hidden. Held by Faults/DestroyedWindowTest.EndsWithinTwoSecondsWithStatusOne,
// Ports/ManagedProgramTest.ClosingThroughTheManagerEndsWithStatusZero (Wine row) and
// Page.LeavingThePageEndsTheProgramWithStatusZero; that a form other than the main one ends
// nothing is held by no test (the program has one form).
bool IsMainForm(const TForm& form);

// For a backend whose platform runs the loop (the web page): shows the main form and gives its
// window. Held by Page/CanvasSizeTest.CanvasShowsTheReferenceTreeAtItsDevicePixels and
// Page.LeavingThePageEndsTheProgramWithStatusZero.
TFormWindow* ShowMainForm();
