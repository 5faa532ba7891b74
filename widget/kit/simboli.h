// The system symbols the widget uses, "tree.fill" (a filled tree) and "tree"
// (the same tree outlined): their size, and their character in a terminal.
// The drawing paints them as our own small drawings.
#pragma once

#include "widget/kit/disposizione.h"
#include "widget/kit/famiglia.h"

#include <string>

namespace Kit {

/// The box of a symbol drawn in a font of `punti` points.
Dimensioni dimensioniSimbolo(const std::string& nome, double punti);

/// The character that stands for the symbol in one terminal cell.
std::string carattereSimbolo(const std::string& nome);

}  // namespace Kit
