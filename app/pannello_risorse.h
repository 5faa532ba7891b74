// The panel's page (HTML, CSS, JavaScript from app/pannello/), built into
// the program so that it loads with no network and no files beside it.
#pragma once

#include <string_view>
#include <vector>

struct RisorsaPannello {
  std::string_view nome;     // the file's name, "indice.html"
  std::string_view tipo;     // its media type, for Content-Type
  std::string_view contenuto;
};

/// Every file of the page, by name.
const std::vector<RisorsaPannello>& risorsePannello();
