#pragma once
// The program's own commands, decoded arguments in, Outcome out. The router
// does argument decoding and permission checks before any of these run.
#include <optional>
#include <string>

#include "bridge/command.h"
#include "platform/credential_store.h"

namespace zv::commands {

// Synchronous commands (run on the bridge's thread).
bridge::Outcome get_endpoints();

// The credential store's calls, run where they are called (tests, the worker below).
bridge::Outcome token_store(const std::string& account, const std::string& secret,
                            platform::CredentialStore& store = platform::system_credential_store());
bridge::Outcome token_load(const std::string& account,
                           platform::CredentialStore& store = platform::system_credential_store());
bridge::Outcome token_clear(const std::string& account,
                            platform::CredentialStore& store = platform::system_credential_store());

// The same as commands: the store may wait on the desktop (a prompt to create or
// unlock a keyring), so its calls run on a worker thread, one at a time in the
// order received, and answer through respond. `store` must outlive the answer.
void token_store(std::string account, std::string secret, bridge::Respond respond,
                 platform::CredentialStore& store = platform::system_credential_store());
void token_load(std::string account, bridge::Respond respond,
                platform::CredentialStore& store = platform::system_credential_store());
void token_clear(std::string account, bridge::Respond respond,
                 platform::CredentialStore& store = platform::system_credential_store());

// Asynchronous commands: return at once, call respond exactly once later.
void api_request(std::string method, std::string path, std::optional<std::string> body,
                 std::optional<std::string> token, bridge::Respond respond);
void upload_avatar(std::string bytes_base64, std::string filename, std::string mime, std::string token,
                   bridge::Respond respond);

}  // namespace zv::commands
