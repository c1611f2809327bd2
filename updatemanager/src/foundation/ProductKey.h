// ProductKey: a product's identity, its id (a decimal product id or an SKU)
// and its type. Keys every per-product map; ordered by id, then type, each as
// plain byte strings.
#pragma once

#include <string>
#include <tuple>

namespace Vintrel::Engine {

struct ProductKey {
  ProductKey(std::string id_text, std::string type_text = "soft") : id(std::move(id_text)), type(std::move(type_text)) {}

  std::string id;
  std::string type;
};

inline bool operator<(const ProductKey& a, const ProductKey& b) { return std::tie(a.id, a.type) < std::tie(b.id, b.type); }
inline bool operator==(const ProductKey& a, const ProductKey& b) { return a.id == b.id && a.type == b.type; }
inline bool operator!=(const ProductKey& a, const ProductKey& b) { return !(a == b); }

}  // namespace Vintrel::Engine
