// Distributed notifications (Foundation), one call.
#include <functional>
#include <memory>
#include <string>

#include "mac/system/cf_objects.h"
#include "mac/system/system_mac_services.h"

namespace quill::mac {
namespace {

// A block registered on the distributed center, removed from it when the
// layer drops the token: the center itself would keep it for life.
class DistributedObserver : public PlatformObject {
  public:
    explicit DistributedObserver(id token) : token_(token) {}
    ~DistributedObserver() override {
        [NSDistributedNotificationCenter.defaultCenter removeObserver:token_];
    }

  private:
    id token_;
};

}  // namespace

ObserverToken SystemMacServices::addDistributedObserver(const std::string& name,
                                                        std::function<void()> block) {
    NSString* notification = (__bridge_transfer NSString*)cfObjects().makeString(name);
    // A nil name would observe every notification.
    if (notification == nil) return nullptr;
    id token =
        [NSDistributedNotificationCenter.defaultCenter addObserverForName:notification
                                                                   object:nil
                                                                    queue:nil
                                                               usingBlock:^(NSNotification*) {
                                                                 block();
                                                               }];
    return std::make_shared<DistributedObserver>(token);
}

}  // namespace quill::mac
