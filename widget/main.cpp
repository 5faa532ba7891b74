#include "widget/programma.h"

int main(int argc, char** argv) { return programma(argc, argv, nullptr); }
