// What a long job (a download, an extraction) tells about its progress, to
// whoever shows it. The job calls Pump often, so the listener can keep its
// windows live and let a close request through.
#pragma once
#include <cstdint>
#include <string>

class IProgressListener {
public:
  virtual ~IProgressListener() = default;
  // Start or restart: the range maximum and the position.
  virtual void Start(uint64_t max, uint64_t pos) = 0;
  // One step, with a status text.
  virtual void Step(const std::string& text) = 0;
  // The name of what is being transferred.
  virtual void Caption(const std::string& text) = 0;
  virtual void Pump() = 0;
  // The job ended: show its latest state now.
  virtual void Flush() = 0;
};
