#include "interface/kit/thumbnails/texture_cache.hpp"

#include <atomic>
#include <mutex>

#include "base/cache.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"

namespace brevanto::interface::texture_cache {

// Ids of textures whose last holder went: collected wherever that happened (a purge may run
// on any thread), freed by the interface thread two passes later.
struct Retired {
  std::mutex mu;
  std::vector<std::uint64_t> dropped;  // since the last pass
  std::vector<std::uint64_t> waiting;  // dropped before the last pass: free now
};

Texture::Texture(std::uint64_t i, std::uint32_t w, std::uint32_t h, std::shared_ptr<Retired> r)
    : id(i), width(w), height(h), retired(std::move(r)) {}

Texture::~Texture() {
  const std::lock_guard lock(retired->mu);
  retired->dropped.push_back(id);
}

namespace {

std::atomic<std::uint64_t> g_budget{32ull << 20};

// Least recently used first out, within the byte budget; the entry just looked up stays.
struct Budget : KeepAll {
  template <class K>
  void hit(auto& l, const K& key) {
    l.to_back(key);
  }
  // An entry of no bytes is not kept: drop puts one to remove a key.
  template <class K>
  bool store(auto& /*ledger*/, const K& /*key*/, std::uint64_t bytes) {
    return bytes > 0;
  }
  template <class K>
  void looked_up(auto& l, const K& keep) {
    while (l.bytes() > g_budget.load(std::memory_order_relaxed) && l.listed() > 1) {
      const K k = *l.oldest();
      if (k == keep)
        l.to_back(k);
      else
        l.evict(k);
    }
  }
};

using Cache = KeyedCache<std::string, Handle, Budget>;

struct Holder {
  Cache textures{"ui.textures"};
  std::shared_ptr<Retired> retired = std::make_shared<Retired>();
  std::uint64_t serial = 0;
  std::uint64_t last_pass = ~0ull;
};

Holder& holder(ui::Context& ctx) {
  auto& held = ctx.memory().temp_or_default<std::shared_ptr<Holder>>(ui::Id::from_salt("interface-texture-cache"));
  if (!held) held = std::make_shared<Holder>();
  Holder& h = *held;
  // Once per pass: free what was dropped before the last pass.
  if (h.last_pass != ctx.pass_number()) {
    h.last_pass = ctx.pass_number();
    std::vector<std::uint64_t> now;
    {
      const std::lock_guard lock(h.retired->mu);
      now.swap(h.retired->waiting);
      h.retired->waiting.swap(h.retired->dropped);
    }
    for (const std::uint64_t id : now) (void)ctx.textures().free(id);
  }
  return h;
}

}  // namespace

Handle get(ui::Context& ctx, const std::string& key, const std::function<std::optional<Image>()>& render,
           ui::TextureFilter filter) {
  Holder& h = holder(ctx);
  return h.textures.get(key, [&]() -> Computed<Handle> {
    std::optional<Image> img = render ? render() : std::nullopt;
    if (!img) return {nullptr, 0, false};
    const std::uint32_t w = img->width, hgt = img->height;
    auto id = ctx.textures().load(key + "#" + std::to_string(++h.serial), w, hgt, std::move(img->rgba), filter);
    if (!id) return {nullptr, 0, false};
    return {std::make_shared<const Texture>(*id, w, hgt, h.retired), std::uint64_t{w} * hgt * 4, true};
  });
}

Handle find(ui::Context& ctx, const std::string& key) { return get(ctx, key, nullptr); }

Handle replace(ui::Context& ctx, const std::string& key, Image image, ui::TextureFilter filter) {
  Holder& h = holder(ctx);
  const std::uint32_t w = image.width, hgt = image.height;
  auto id = ctx.textures().load(key + "#" + std::to_string(++h.serial), w, hgt, std::move(image.rgba), filter);
  if (!id) {
    drop(ctx, key);
    return nullptr;
  }
  Handle made = std::make_shared<const Texture>(*id, w, hgt, h.retired);
  h.textures.put(key, [&](const Handle*) { return made; }, std::uint64_t{w} * hgt * 4);
  // Over the budget, the least recently used others go (as after any lookup).
  (void)h.textures.find(key);
  return made;
}

std::expected<void, std::string> update(ui::Context& ctx, const Handle& texture, std::uint32_t x, std::uint32_t y,
                                        std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  if (!texture) return std::unexpected(std::string("no texture"));
  (void)holder(ctx);
  return ctx.textures().update(texture->id, x, y, width, height, std::move(rgba));
}

void drop(ui::Context& ctx, const std::string& key) {
  holder(ctx).textures.put(key, [](const Handle*) { return Handle(); }, 0);
}

std::string unique_key(std::string_view prefix) {
  static std::atomic<std::uint64_t> serial{0};
  return std::string(prefix) + "/" + std::to_string(++serial);
}

Stats stats(ui::Context& ctx) {
  Holder& h = holder(ctx);
  return {h.textures.bytes(), h.textures.size()};
}

void set_budget(std::uint64_t bytes) { g_budget.store(bytes, std::memory_order_relaxed); }
std::uint64_t budget() { return g_budget.load(std::memory_order_relaxed); }

}  // namespace brevanto::interface::texture_cache
