// DrumoApp dimostra: the whole system at work on a throwaway project.
#pragma once

#include <iosfwd>
#include <string>

int dimostra(std::ostream& out);

/// What a person reads of a push from the shell, from git's output (the
/// guard's refusal included) and its exit status: a refused push is the
/// guard's text then "git ha rifiutato il push", without git's own
/// "error: failed to push some refs" line, which reads like the demo failing.
std::string raccontoDelPush(const std::string& uscita, int stato);

/// What a person reads of the guard's answer to one tool call, from what
/// drumo hook printed: "permesso" for nothing, "negato: " and the reason
/// given to the agent, "permesso, con un avviso: " and the advice, without
/// the "Drumo: " every text to the agent opens with; one sentence a line.
/// Text that is not the guard's JSON stays as it is.
std::string decisioneInParole(const std::string& uscitaHook);
