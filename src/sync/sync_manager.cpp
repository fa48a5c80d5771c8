#include "sync/sync_manager.h"

#include <utility>

#include "api/portal_client.h"
#include "encryption/credentials.h"
#include "util/console.h"

namespace zarno {

void SyncManager::set_encryption_key(std::string key) {
  console::out("🔐 Encryption key set for sync manager");
  encryption_key = std::move(key);
}

SyncManager create_sync_manager(SharedGuarded<Database> db, SharedGuarded<SupabaseClient> supabase,
                                std::string user_id, std::optional<std::string> organization_id) {
  SyncManager manager;
  manager.user_id = std::move(user_id);
  // A refused address is kept empty: the cycle's portal requests then fail with the reason.
  manager.portal_url = dev_portal_base_url().value_or("");
  manager.organization_id = std::move(organization_id);
  if (auto key = get_api_key(); key.ok()) manager.api_key = std::move(key).value();
  manager.db = std::move(db);
  manager.supabase = std::move(supabase);
  return manager;
}

}  // namespace zarno
