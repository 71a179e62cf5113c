// The package definition: an INI file (see examples/package.ini) plus
// command-line overrides, turned into what the package writer needs.
#pragma once
#include "package/PackageWriter.h"
#include "tools/velpack/Ini.h"

#include <cstdint>
#include <string>
#include <vector>

struct BuildOptions {
  std::string defPath;   // --def
  std::string stubPath;  // --stub ("" = from the definition, else beside velpack)
  std::string outPath;   // --out ("" = Output= of the definition)
  bool haveSeed = false; // --seed given
  uint64_t seed = 0;
  std::vector<std::string> sets;   // --set Section.Key=Value, in order
  std::vector<std::string> inputs; // files and folders; replace Folder=/File= when given
  std::string programDir;          // folder of the velpack program
};

struct BuildPlan {
  std::string stubPath;
  std::string outPath;
  std::vector<std::string> inputFiles; // full paths, in record order
  PackageInput input;
  std::string executionLevel; // [Package] ExecutionLevel, as the manifest spells it
  std::string prebuiltAgent;  // the payload's agent file, installed as it is; "" = none
  std::vector<std::string> warnings;
};

// The levels a manifest can request; the first is the default.
extern const char* const kExecutionLevels[3];

// A token is 36 lower-case letters.
bool IsValidToken(const std::string& token);

// A warning when the agent program name is one that many publishers would
// use (their agents share one window class, and agents of older releases
// take another product's window for their own); empty otherwise.
std::string SharedAgentNameWarning(const std::string& agentProgram);

// Reads the definition and the inputs. Returns an error text; empty = success.
std::string MakeBuildPlan(const BuildOptions& options, BuildPlan& plan);
