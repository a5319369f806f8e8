// The main form and the tree it draws.
#include "Unit1.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "Unit1.form.h"

TForm1* Form1 = nullptr;

HDC DC = nullptr;
HGLRC RC = nullptr;
int MinLen = 0;
double AngleDiv1 = 0.0;
double AngleDiv2 = 0.0;

namespace {

// NOTE: the shrink factor and pi are extended precision (Extended, the x87's format), the scale
// single precision: every intermediate stays extended and is rounded only where it is stored.
const Extended Shrink = 0.7L;
const float Scale = 300.0f;
const Extended Pi = 3.141592653589793238462643383279502884L;

// One direction a branch can point in: its angle, that angle's extended-precision cosine and sine,
// and the directions of its two children, linked the first time a branch of it has children.
struct Direction {
    double angle;
    Extended cosine;
    Extended sine;
    Direction* firstChild;
    Direction* secondChild;
};

// NOTE: every fork turns by the same two angles, so the 32,767 branches point in only a few
// hundred distinct directions (213 with the form's settings); working out each one's cosine and
// sine once, and linking it to its children's, is what makes DrawTree fast (bench_geometry: some
// 20 times faster than a cosine and sine a branch). A direction is found by its angle's bits, never
// by counting turns: the same turns reach different bits along different paths. The directions of
// the last tree drawn are kept for the next paint.
std::map<std::uint64_t, Direction> Directions;
double DirectionsAngle = 0.0;
double DirectionsAngleDiv1 = 0.0;
double DirectionsAngleDiv2 = 0.0;

// The direction of angle, made the first time its bits are met.
Direction* DirectionOf(double angle) {
    std::uint64_t bits;
    std::memcpy(&bits, &angle, sizeof bits);
    const auto [entry, made] = Directions.try_emplace(bits);
    if (made) {
        const Extended extended = angle;
        entry->second = {angle, cos(extended), sin(extended), nullptr, nullptr};
    }
    return &entry->second;
}

// Where a coordinate in tree units lands in normalized device coordinates, rounded once to float.
float Normalized(Extended coordinate) { return static_cast<float>(coordinate / Scale); }

// Draws the branch from (x, y) with incoming length len in the direction given, then its children.
// NOTE: the vertices and the tip are worked out before the first GL call, so that no extended
// value has to live across one: computed between the calls, bench_geometry took 1.4-2 times as
// long a segment.
void DrawBranch(double x, double y, double len, Direction* direction) {
    if (MinLen >= len) return;
    len = len * Shrink;
    const Extended endX = x + direction->cosine * len;
    const Extended endY = y - direction->sine * len;
    const float startVertexX = Normalized(x), startVertexY = Normalized(y);
    const float endVertexX = Normalized(endX), endVertexY = Normalized(endY);
    const double tipX = endX, tipY = endY;
    glBegin(GL_LINE_STRIP);
    glVertex2f(startVertexX, startVertexY);
    glVertex2f(endVertexX, endVertexY);
    glEnd();
    if (direction->firstChild == nullptr) {
        direction->firstChild = DirectionOf(direction->angle + Pi / AngleDiv1);
        direction->secondChild = DirectionOf(direction->angle - Pi / AngleDiv2);
    }
    DrawBranch(tipX, tipY, len, direction->firstChild);
    DrawBranch(tipX, tipY, len, direction->secondChild);
}

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner, Form1Settings) {}

std::vector<TPublishedMethod> TForm1::PublishedMethods() const {
    return {Published("FormCreate", &TForm1::FormCreate), Published("FormPaint", &TForm1::FormPaint)};
}

// Binds an OpenGL rendering context to the window and sets the drawing parameters.
void TForm1::FormCreate(TObject* Sender) {
    DC = GetDC(Handle());
    SetDCPixelFormat(DC);
    RC = wglCreateContext(DC);
    wglMakeCurrent(DC, RC);
    MinLen = 1;
    AngleDiv1 = 2.0;
    AngleDiv2 = 8.0;
}

// Gives the device context the pixel format the platform chooses for an all-zero request.
void TForm1::SetDCPixelFormat(HDC hdc) {
    PIXELFORMATDESCRIPTOR pfd;
    std::memset(&pfd, 0, sizeof(pfd));
    const int nPixelFormat = ChoosePixelFormat(hdc, &pfd);
    SetPixelFormat(hdc, nPixelFormat, &pfd);
}

// Draws one frame: the whole tree in red on black, stretched to the client area.
void TForm1::FormPaint(TObject* Sender) {
    // NOTE: at the first paint this is the viewport the context started with; setting it on
    // every paint keeps the whole tree in a resized window.
    glViewport(0, 0, ClientWidth(), ClientHeight());
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glLineWidth(1.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    DrawTree(0, 200, 200, Pi / 2);
    SwapBuffers(DC);
}

// A tree from another start angle, or with other turns, starts the directions afresh.
void DrawTree(double x, double y, double len, double angle) {
    if (angle != DirectionsAngle || AngleDiv1 != DirectionsAngleDiv1 || AngleDiv2 != DirectionsAngleDiv2) {
        Directions.clear();
        DirectionsAngle = angle;
        DirectionsAngleDiv1 = AngleDiv1;
        DirectionsAngleDiv2 = AngleDiv2;
    }
    DrawBranch(x, y, len, DirectionOf(angle));
}
