// The update library's programming interface: keeps products up to date
// from a resources server. One manager follows any number of products, each
// named by its SKU.
//
//   Vintrel::Updates::Settings settings;
//   settings.server = "https://updates.example.com";
//   Vintrel::Updates::UpdateManager updates(settings);
//   Vintrel::Updates::Product product = updates.Check("MY-SKU", "1.2.0");
//   if (product.state == Vintrel::Updates::State::UpdateAvailable) updates.Download("MY-SKU");
//   // ... then call updates.Poll() every tenth of a second or so until the
//   // product is ReadyToInstall (or Failed), and Install it the same way.
//
// Threads. A manager belongs to the thread that made it: call every member
// from that thread only. Downloads run on a worker thread of their own and
// installers on the library's install thread; neither calls the program:
// what they did is collected by Poll, on the manager's thread.
//
// Polling. The program drives: nothing moves a product from one state to
// the next but Poll (a download goes on meanwhile, but is seen to end, and
// an installer is started and its result collected, only when Poll runs).
// Poll never blocks; call it often while a product is Downloading or
// Installing (every tenth of a second is plenty).
//
// Calls back. The listener, when one is set, is called on the manager's
// thread, at the end of Check, Download, Install, Cancel or Poll, once for
// each product whose report (state, failure, progress, versions) differs
// from the one it was last told. It must not destroy the manager.
//
// Verifying. A download ends ReadyToInstall only once the file's size and
// MD5 match the release and, when publisher keys are trusted, the release's
// signature (over its size and SHA-256) is one of theirs; otherwise the
// product is Failed (Unverified), the file is never run, and the next
// Download starts over.
// Install checks the file once more right before it runs: a file changed
// since it was verified never runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <updatemanager/Failure.h>
#include <updatemanager/Product.h>
#include <updatemanager/Settings.h>

namespace Vintrel::Updates {

struct InstallOptions {
  // Run the installer without its windows: with the release's own silent
  // arguments, or "/VERYSILENT". A zip archive is unpacked either way.
  bool silent = true;
  // One more argument for the installer, after the others; none when empty.
  std::string extra_argument;
  // Where a zip archive is unpacked; empty: next to the archive.
  std::string unzip_folder;
};

class UpdateManager {
 public:
  using Listener = std::function<void(const Product&)>;

  // Does not block: nothing is asked of the server yet. Applies the log
  // settings (see Settings).
  explicit UpdateManager(const Settings& settings);
  // Stops every download (waiting for its worker, a fraction of a second);
  // a running installer is never stopped: this waits until it has ended.
  ~UpdateManager();
  UpdateManager(const UpdateManager&) = delete;
  UpdateManager& operator=(const UpdateManager&) = delete;

  // From the next download on, a release is installed only when signed by
  // one of `keys`: each the base64 text of an Ed25519 public key (as
  // `updater-release pubkey` prints it), optionally followed by " v2" to
  // accept only releases signed with an expiry date. With no keys, as by
  // default, releases are checked by their size and digests only. False,
  // with `problem` saying which key (its line: the first is 1) and why, when
  // one cannot be read; the keys trusted before stay.
  bool TrustPublisherKeys(const std::vector<std::string>& keys, std::string* problem = nullptr);

  // Asks the server for the latest release of `sku` and works out where the
  // product stands, `installed_version` being what is installed ("1.2.0").
  // Blocks on the request: up to 30 seconds for a server that answers
  // slowly, less when it cannot be reached. A product can be checked again;
  // a download or an install in progress is left as it is (an installer
  // that runs is neither reported ready again nor started a second time). On failure the
  // product is Failed, and its failure tells an unreachable server from one
  // that knows no such product.
  Product Check(const std::string& sku, const std::string& installed_version);

  // What is known of `sku` now; Unknown for a product never checked.
  Product Find(const std::string& sku) const;

  // Starts the download of the latest release, or resumes a Paused or
  // Failed one, in the background, and returns at once (the state is
  // Downloading); Poll then reports its progress and its end. A download
  // goes on from its part only when a download of this very release left
  // it; a file that failed verification, or any other file in its place,
  // starts over.
  // False, changing nothing, for a product with no download to start (up to
  // date, unchecked, already downloading or downloaded); false too, the
  // product Failed with the reason, when the download cannot start (the
  // release names no file, the folder for it cannot be made).
  bool Download(const std::string& sku);

  // Hands the verified installer of a ReadyToInstall product to the install
  // thread, which runs it from the next Poll on, and returns at once (the
  // state is Installing); Poll reports its end: Installed (the installer's
  // file is deleted then, and the release is the installed version), or
  // Failed (InstallFailed). False, changing nothing, for a product that is
  // not ReadyToInstall, one whose installer runs included.
  bool Install(const std::string& sku, const InstallOptions& options = {});

  // Stops a download, waiting for its worker (a fraction of a second), and
  // deletes what it downloaded; the product is UpdateAvailable again. False
  // for an unknown SKU, a product that is Installing (a running installer is
  // never stopped) or a file that could not be deleted.
  bool Cancel(const std::string& sku);

  // Collects what the download workers and the install thread did and
  // moves the products on, then calls the listener for each product that
  // changed. Never blocks.
  void Poll();

  // The listener called for each change from now on; an empty one for none.
  void SetListener(Listener listener);

 private:
  class Face;
  std::unique_ptr<Face> face_;
};

}  // namespace Vintrel::Updates
