// The main form and the tree it draws.
#include "Unit1.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "Unit1.form.h"

TForm1* Form1 = nullptr;

HDC DC = nullptr;
HGLRC RC = nullptr;
int MinLen = 0;
double AngleDiv1 = 0.0;
double AngleDiv2 = 0.0;

namespace {

// NOTE: the shrink factor and pi are extended precision (x87 long double), the scale single
// precision: every intermediate stays extended and is rounded only where it is stored.
const long double Shrink = 0.7L;
const float Scale = 300.0f;
const long double Pi = 3.141592653589793238462643383279502884L;

// One direction a branch can point in: its angle, that angle's extended-precision cosine and sine,
// and the directions of its two children, linked when first needed.
struct Direction {
    double angle;
    long double cosine;
    long double sine;
    Direction* firstChild;
    Direction* secondChild;
};

// NOTE: every fork turns by the same two angles, so the 32,767 branches point in only a few
// hundred distinct directions (213 with the form's settings). Each direction is made once from its
// angle's exact bits, by the same calls and the same rounding as the recursion always used, and
// each branch reaches its children's directions through its own. The angle is an extended-precision
// sum rounded to double at every fork, so the same numbers of turns can reach different bits along
// different paths: a direction is only ever found by its bits, never by counting turns.
class DirectionTable {
public:
    // Starts a tree whose forks turn by +pi/angleDiv1 and -pi/angleDiv2 from angle, and returns
    // angle's direction; a change of either divisor, or a table grown past its bound by other trees,
    // starts the table afresh.
    Direction* Start(double angle, double angleDiv1, double angleDiv2) {
        if (angleDiv1 != angleDiv1_ || angleDiv2 != angleDiv2_ || directions_.size() > MaximumKept) {
            directions_.clear();
            byBits_.clear();
            angleDiv1_ = angleDiv1;
            angleDiv2_ = angleDiv2;
        }
        return Of(angle);
    }

    // The direction of a branch's first child: turned by +pi/AngleDiv1.
    Direction* FirstChildOf(Direction* direction) {
        if (direction->firstChild == nullptr) direction->firstChild = Of(direction->angle + Pi / angleDiv1_);
        return direction->firstChild;
    }

    // The direction of a branch's second child: turned by -pi/AngleDiv2.
    Direction* SecondChildOf(Direction* direction) {
        if (direction->secondChild == nullptr) direction->secondChild = Of(direction->angle - Pi / angleDiv2_);
        return direction->secondChild;
    }

private:
    // NOTE: a tree of the form's size never meets more than 32,767 directions; this bound only
    // keeps trees drawn from ever new start angles from growing the table without end.
    static constexpr std::size_t MaximumKept = 1u << 16;

    // The direction of angle, made the first time its bits are met.
    [[gnu::noinline]] Direction* Of(double angle) {
        unsigned long long bits;
        std::memcpy(&bits, &angle, sizeof bits);
        const auto [entry, made] = byBits_.try_emplace(bits, nullptr);
        if (made) {
            const long double cosine = std::cos(static_cast<long double>(angle));
            const long double sine = std::sin(static_cast<long double>(angle));
            directions_.push_back({angle, cosine, sine, nullptr, nullptr});
            entry->second = &directions_.back();
        }
        return entry->second;
    }

    // NOTE: a deque keeps every direction where it was made while more are added mid-tree.
    std::deque<Direction> directions_;
    std::unordered_map<unsigned long long, Direction*> byBits_;
    double angleDiv1_ = 0.0;
    double angleDiv2_ = 0.0;
};

DirectionTable Directions;

// The shrunken length of a branch at each level of the tree being drawn, from the trunk down to
// the last level that is drawn; every branch of a level has the same.
std::vector<double> LevelLengths;

// Where a branch starts: in tree units, and as the vertex (x / 300, y / 300) rounded to float.
struct BranchStart {
    double x;
    double y;
    float vertexX;
    float vertexY;
};

// NOTE: everything in extended precision is worked out before a branch's first GL call, and the
// start is handed down in memory, where both children read it: held in registers across the GL
// calls, the x87 values would be spilled in extended precision and reloaded for each child.

// Draws the two branches of the last level drawn that start at the same fork.
[[gnu::noinline]] void DrawLeaves(const Direction* first, const Direction* second, const BranchStart& start,
                                  double len) {
    const float firstEndX = static_cast<float>((start.x + first->cosine * len) / Scale);
    const float firstEndY = static_cast<float>((start.y - first->sine * len) / Scale);
    const float secondEndX = static_cast<float>((start.x + second->cosine * len) / Scale);
    const float secondEndY = static_cast<float>((start.y - second->sine * len) / Scale);
    glBegin(GL_LINE_STRIP);
    glVertex2f(start.vertexX, start.vertexY);
    glVertex2f(firstEndX, firstEndY);
    glEnd();
    glBegin(GL_LINE_STRIP);
    glVertex2f(start.vertexX, start.vertexY);
    glVertex2f(secondEndX, secondEndY);
    glEnd();
}

// Draws one branch above the last level with the length of its level, then its subtree, depth first.
void DrawBranch(Direction* direction, const BranchStart& start, const double* len, const double* lastLevel) {
    const long double tipX = start.x + direction->cosine * *len;
    const long double tipY = start.y - direction->sine * *len;
    const float endX = static_cast<float>(tipX / Scale);
    const float endY = static_cast<float>(tipY / Scale);
    BranchStart tip;
    tip.x = static_cast<double>(tipX);
    tip.y = static_cast<double>(tipY);
    tip.vertexX = static_cast<float>(tip.x / static_cast<long double>(Scale));
    tip.vertexY = static_cast<float>(tip.y / static_cast<long double>(Scale));
    glBegin(GL_LINE_STRIP);
    glVertex2f(start.vertexX, start.vertexY);
    glVertex2f(endX, endY);
    glEnd();
    Direction* first = Directions.FirstChildOf(direction);
    Direction* second = Directions.SecondChildOf(direction);
    const double* childLen = len + 1;
    if (childLen == lastLevel) {
        DrawLeaves(first, second, tip, *childLen);
    } else {
        DrawBranch(first, tip, childLen, lastLevel);
        DrawBranch(second, tip, childLen, lastLevel);
    }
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

// NOTE: a branch is drawn while its incoming length is greater than MinLen and passes its shrunken
// length on to both children, so which levels are drawn and their lengths depend on len alone;
// they are worked out first, and no call is made for a level that draws nothing.
void DrawTree(double x, double y, double len, double angle) {
    LevelLengths.clear();
    while (!(MinLen >= len)) {
        len = len * Shrink;
        LevelLengths.push_back(len);
    }
    if (LevelLengths.empty()) return;
    Direction* trunk = Directions.Start(angle, AngleDiv1, AngleDiv2);
    const BranchStart start{x, y, static_cast<float>(x / static_cast<long double>(Scale)),
                            static_cast<float>(y / static_cast<long double>(Scale))};
    if (LevelLengths.size() == 1) {
        const long double tipX = x + trunk->cosine * LevelLengths[0];
        const long double tipY = y - trunk->sine * LevelLengths[0];
        glBegin(GL_LINE_STRIP);
        glVertex2f(start.vertexX, start.vertexY);
        glVertex2f(static_cast<float>(tipX / Scale), static_cast<float>(tipY / Scale));
        glEnd();
    } else {
        DrawBranch(trunk, start, LevelLengths.data(), LevelLengths.data() + LevelLengths.size() - 1);
    }
}
