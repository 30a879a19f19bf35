#pragma once
// The play's status as the page's title shows it, as the terminal's and the window's titles
// do: the document, the tempo, a pause and a silent clock, then the program's name
// ("RUMO.DOC - tempo 125 - paused - rumo").

#include <string>

namespace rumo::platform {

struct PageStatus {
    std::string document;  // UTF-8; empty before the play names it
    int tempo = 0;         // 0 before the play starts
    bool paused = false;
    bool noSound = false;  // the sound output took nothing: the play keeps its pace in silence
    friend bool operator==(const PageStatus&, const PageStatus&) = default;
};

std::string pageTitle(const PageStatus& status);

}  // namespace rumo::platform
