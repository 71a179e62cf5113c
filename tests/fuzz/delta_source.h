// The setup a fuzzed delta is applied to, and the next version for the
// seeds: small, with a file to reference, one to patch and a launch target.
#pragma once
#include "package/PackageWriter.h"

#include <string>

namespace fuzz {

inline std::string DeltaSetup(int version) {
  std::string stub(0x400, '\0');
  stub[0] = 'M';
  stub[1] = 'Z';
  stub.replace(0x100, 4, std::string("PE\0\0", 4));
  PackageInput in;
  in.address = {"http://127.0.0.1/upd/", "Product.info", "Agent.exe",
                "tmrfqbzkalphlbztpfjfuoaavjdnuosuphxl", "0"};
  const auto file = [](const std::string& name, const std::string& data) {
    PackFile f;
    f.name = name;
    f.dosTime = 0x4A5B1234;
    f.content = std::make_shared<MemReadFile>(data);
    return f;
  };
  std::string data;
  for (int i = 0; i < 200; ++i)
    data += "line " + std::to_string(i * (i % 7 == 3 ? version : 1)) + "\n";
  in.files = {file("Engine.exe", "MZ engine"), file("data.txt", data)};
  if (version > 1) in.files.push_back(file("new.txt", "new in version 2"));
  in.files[0].launch = true;
  in.seed = 3;
  std::string out;
  BuildPackage(stub, in, out);
  return out;
}

} // namespace fuzz
