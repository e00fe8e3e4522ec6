/*
 * Builds the node's questionnaire script in two stages: a start-up form that replaces the whole
 * file, then single lines added at its end. The start form has to be written first, because the
 * append opens a file that must already exist. Both WriteQuestionnaireStart overloads end in
 * WriteQuestionnaireStartFor, which returns the error number that they turn into an exception.
 */
#include "common/questionnaire.h"

#include <span>

#include "common/paths_record.h"
#include "common/util.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"

namespace zm {

namespace {

void WriteText(DosFile& file, const std::string& path, const std::string& text) {
  int result = file.Write(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (result != 0) throw IoRunTimeError(result, path);
}

}  // namespace

std::string QuestionnaireFileName() { return "ZOMREL" + IntToStr(NodeNumber) + ".Q-A"; }

int WriteQuestionnaireStartFor(const std::string& directory, int node,
                               const std::string& doorPath) {
  // The directory is joined as it stands, so it must already end in a backslash: "C:\EZY\" and
  // node 3 give C:\EZY\ZOMREL3.Q-A.
  const std::string path = directory + "ZOMREL" + IntToStr(node) + ".Q-A";
  // *N and *M stay as they are: Ezycom fills them in when it runs the line.
  const std::string text = "MenuCmnd 7 " + doorPath + "ZOMREL.EXE -N*N -P" + doorPath + " *M\r\n" +
                           "GoSub Custom\r\n"
                           "Quit\r\n"
                           "\r\n"
                           ":Custom\r\n";
  DosFile file;
  int result = file.Open(path, OpenFor::Rewrite);
  if (result != 0) return result;
  result = file.Write(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // The file is closed before the write's result is returned, so a failed write takes the same way
  // out.
  file.Close();
  return result;
}

void WriteQuestionnaireStart(const std::string& directory) {
  WriteQuestionnaireStart(directory, NodeNumber);
}

void WriteQuestionnaireStart(const std::string& directory, int node) {
  int result = WriteQuestionnaireStartFor(directory, node, PathsRecord.DoorPath());
  if (result != 0) throw IoRunTimeError(result, directory + "ZOMREL" + IntToStr(node) + ".Q-A");
}

void AppendQuestionnaireLine(const std::string& text) {
  const std::string path = PathsRecord.EzycomPath() + QuestionnaireFileName();
  DosFile file;
  int result = file.Open(path, OpenFor::Append);
  if (result != 0) throw IoRunTimeError(result, path);
  WriteText(file, path, text + "\r\n");
  file.Close();
}

}  // namespace zm
