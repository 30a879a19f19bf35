#pragma once
// The DOS name of the document the page plays. A dropped or picked file comes with its name
// alone, as an entry of a directory that holds only it: it gets the DOS name the host's file
// service would show for it there (the name itself when it is a valid 8.3 name, else its
// short alias, LONGNA~1.TXT), and the program is given that name as the host gives a file's
// name, ending in a dot when it has no extension so that no ".TXT" is added.

#include <string>
#include <string_view>

namespace rumo::platform {

struct PageDocumentName {
    std::string dosName;      // Shift-JIS, upper case, 8.3: the file in C:'s root
    std::string commandTail;  // what the program is given to play it
};

// utf8Name: the file's name as the browser gives it (UTF-8, no directory).
PageDocumentName pageDocumentName(std::string_view utf8Name);

}  // namespace rumo::platform
