#include "widget/kit/simboli.h"

namespace Kit {

Dimensioni dimensioniSimbolo(const std::string&, double punti) { return {punti * 1.1, punti * 1.1}; }

std::string carattereSimbolo(const std::string& nome) {
  if (nome == "tree.fill") return "\u2663";  // ♣
  if (nome == "tree") return "\u2667";       // ♧
  return "\u25a1";                           // □
}

}  // namespace Kit
