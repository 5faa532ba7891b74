// DrumoWidget with its drawing: DrumoWidget hands PNG and SVG outputs here.
#include "widget/kit/disegno.h"
#include "widget/programma.h"

int main(int argc, char** argv) { return programma(argc, argv, &Kit::disegnatoreCairo); }
