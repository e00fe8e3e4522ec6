// The questionnaire file ZOMREL<n>.Q-A that Ezycom runs to start the door
// and goes on running after it: the door rewrites its start-up form at every
// start and appends the lines that decide what Ezycom does next.
#pragma once
#include <string>

namespace zm {

// "ZOMREL" + node number + ".Q-A".
std::string QuestionnaireFileName();

// Creates or truncates directory + ZOMREL<n>.Q-A and writes the five lines
// of the start-up form. Errors end the program as run-time I/O errors.
void WriteQuestionnaireStart(const std::string& directory);
// The same for another node (the setup program writes one per node).
void WriteQuestionnaireStart(const std::string& directory, int node);

// The same for any node and door directory (the setup program writes one
// for every node); returns the DOS error or run-time error number, 0 when
// the file was written.
int WriteQuestionnaireStartFor(const std::string& directory, int node, const std::string& doorPath);

// Appends text and a line end to EzycomPath + ZOMREL<n>.Q-A. Errors end the
// program as run-time I/O errors (a missing file is error 2).
void AppendQuestionnaireLine(const std::string& text);

}  // namespace zm
