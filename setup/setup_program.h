// ZM_SETUP: finds Ezycom, creates or edits PATHS.ZM on its numbered field
// screen, saves it into the door's directory and writes one questionnaire
// file per node.
#pragma once
#include <string>

namespace zm {

void ShowLogo();
std::string AskProgramDir(const std::string& name);
std::string AskFileName(const std::string& label);
void ShowFieldLabels();
void ShowFieldValues();

// The whole run, from the title screen to the closing instructions;
// returns the exit status.
int RunSetup();

}  // namespace zm
