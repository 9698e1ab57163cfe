// A C++ hello-world built with the project's flags: the floor of a process
// start that bench/startup.py measures `y3d version` against.
#include <iostream>

int main() {
    std::cout << "hello, world\n";
    return 0;
}
