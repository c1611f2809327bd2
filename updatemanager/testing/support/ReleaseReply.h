// The resources server's reply offering one release, as tests serve it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vintrel::Engine::Testing {

struct Release {
  Release(std::string sku_text, std::string permalink_text, std::string size_text = "",
          std::string checksum_text = "")
      : sku(std::move(sku_text)),
        permalink(std::move(permalink_text)),
        size(std::move(size_text)),
        checksum(std::move(checksum_text)) {}

  std::string sku;
  std::string permalink;
  // As the reply states them; each key is left out when its text is empty.
  std::string size;
  std::string checksum;
  std::string sha256;
  std::string signature;
  std::string product_id;
  std::string name = "Product";
  std::string version = "2.0";
  std::string site = "s";
  // Left out when nothing; written as a JSON string as it stands.
  std::optional<std::string> silent_arguments;
  std::optional<std::string> rollout;
  std::optional<std::string> expires;
  std::optional<std::string> release_notes_html;
  // Written as a JSON array of strings when not empty.
  std::vector<std::string> mirrors;
  // "report_url", written as a JSON string; left out when empty.
  std::string report_url;
  // "rollout_halted", as JSON text (true, or anything); left out when empty.
  std::string rollout_halted;
  // The element's "deltas", as JSON text; left out when empty.
  std::string deltas;
  // The reply's "delegations", as JSON text; left out when empty.
  std::string delegations;
};

// A release of `sku` at `permalink` with the real size and MD5 of `installer`.
Release HonestRelease(const std::string& sku, const std::string& permalink, const std::string& installer);

// {"resources": [ the release ]}
std::string ReleaseReply(const Release& release);

}  // namespace Vintrel::Engine::Testing
