// Helper for the harness test: exits with the code given, or crashes on "crash".
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "crash") == 0) {
        volatile int* p = nullptr;
        *p = 1;
    }
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
