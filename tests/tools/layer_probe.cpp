// Built by the test that proves the layers: a program that links the
// library sees include/ and nothing of library/, so this does not compile.
#include "kestrin/tools.h"
#include "library/engine/format.h"

int main() { return kestrin::kNodeHeaderSize; }
