// The program's entry: reads the options, chooses the machine, runs the program.
#include <cstdio>

int main() {
    std::puts("rumo");
    return 0;
}
