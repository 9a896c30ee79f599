// The peer of the whole-process label benchmark: a program that does nothing but parse a file with
// pugixml, linked with nothing else.
#include <pugixml.hpp>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    pugi::xml_document doc;
    return doc.load_file(argv[1]) ? 0 : 1;
}
