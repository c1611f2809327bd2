#include "download/Base64.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>

#include <iterator>
#include <sstream>

namespace Vintrel::Engine {

std::string EncodeBase64(const std::vector<unsigned char>& bytes) {
  std::ostringstream text;
  Poco::Base64Encoder encoder(text);
  // One line, however long: keys and signatures are single words.
  encoder.rdbuf()->setLineLength(0);
  encoder.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  encoder.close();
  return text.str();
}

std::optional<std::vector<unsigned char>> DecodeBase64(const std::string& text) {
  std::istringstream in(text);
  Poco::Base64Decoder decoder(in);
  std::vector<unsigned char> bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(decoder), std::istreambuf_iterator<char>());
  } catch (const Poco::DataFormatException&) {
    return std::nullopt;
  }
  // POCO's decoder passes over blanks and missing padding, and ignores the
  // bits past the last byte; only the one encoding of these bytes is taken.
  if (EncodeBase64(bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace Vintrel::Engine
