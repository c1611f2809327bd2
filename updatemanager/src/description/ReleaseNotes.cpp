/*
 * Turns release notes into a URL that can be opened: inline HTML goes to a file and comes back as
 * a file URL, while a web link is checked and comes back as Poco::URI writes it. The two functions
 * share no state, and in both an empty string means there is nothing to open.
 */
#include "description/ReleaseNotes.h"

#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <boost/filesystem/operations.hpp>

#include "description/ProductDescription.h"
#include "foundation/ControlCharacters.h"
#include "foundation/StateSubfolder.h"
#include "log/Log.h"
#include "platform/RecordFile.h"

namespace Vintrel::Engine {

namespace fs = boost::filesystem;

std::string WriteReleaseNotes(const ProductKey& key, const std::string& html) {
  std::string error;
  const auto folder = StateSubfolder("notes", error);
  if (folder) {
    const fs::path file = *folder / (PathSegment(key.type) + "_" + PathSegment(key.id) + ".html");
    if (Platform::WriteRecordFile(file.string(), html, error)) {
      // The state folder is absolute already, unless its variable says
      // otherwise.
      boost::system::error_code failure;
      const fs::path whole = fs::absolute(file, fs::current_path(failure));
      std::string path = whole.generic_string();
      // A drive letter's path ("C:/...") takes a slash in front, as a URL's
      // path starts with one.
      if (path.empty() || path.front() != '/') path.insert(0, "/");
      Poco::URI uri;
      uri.setScheme("file");
      // The path is set in plain form and toString escapes it, so a folder named "My Data" appears
      // as "My%20Data".
      uri.setPath(path);
      return uri.toString();
    }
  }
  UPDATER_LOG(kCategoryDescription, kLogWarning,
              "The release notes of " << key.id << " cannot be written: " << error);
  return "";
}

std::string ReleaseNotesLink(const boost::property_tree::ptree& others, const std::string& sku) {
  // A member missing at any of the three levels reads as empty and returns without a warning.
  const std::string link = others.get<std::string>("links.release_notes.href", "");
  if (link.empty()) return "";
  try {
    // A link that Poco cannot parse throws and ends at the same warning as one that fails the
    // checks.
    const Poco::URI uri(link);
    const std::string scheme = Poco::toLower(uri.getScheme());
    if ((scheme == "http" || scheme == "https") && !uri.getHost().empty() && !HasControlCharacter(link) &&
        link.find(' ') == std::string::npos) {
      return uri.toString();
    }
  } catch (const Poco::Exception&) {
  }
  UPDATER_LOG(kCategoryDescription, kLogWarning,
              "The release notes link of " << sku << " is not an http or https address; it is left out");
  return "";
}

}  // namespace Vintrel::Engine
