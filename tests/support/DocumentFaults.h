// One table of answers to a document request (the manifest), good and
// hostile, read by every layer such an answer passes through: the HTTPS
// transfer, which takes or refuses it, and the download job, which ends with
// the message the player reads and creates nothing. A new fault is one row,
// and every layer meets it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the transfer layer makes of an answer.
enum class DocumentVerdict {
  Taken,    // accepted whole: the body is the server's bytes
  Refused,  // refused by the installer's checks or by libcurl before any body byte
  Cut,      // taken by its head, ended by the installer once its body passed the limit
  Broken,   // the connection failed part of the way
};

struct DocumentFault {
  const char* name;
  std::string path;  // path and query on the scenario server
  std::uint64_t bodyBytes;
  DocumentVerdict verdict;
  // Refused or broken by libcurl itself: its code, which the player's
  // message names ("設定站：HTTPS 傳輸失敗（curl N）。..."); 0 when the
  // installer's own checks refuse the answer.
  int curlCode;
};

const std::vector<DocumentFault>& DocumentFaults();
