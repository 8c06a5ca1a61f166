#include "raw/demosaic.hpp"

#include <algorithm>
#include <cmath>

#include "raw/par.hpp"

namespace brevanto::raw::demosaic {

namespace {

std::size_t job_rows(std::size_t width) { return width > 65536 ? 1 : std::min<std::size_t>(65536 / std::max<std::size_t>(width, 1), 256); }

bool usable(const Padded& p) {
  return p.width != 0 && p.height != 0 && p.data.size() >= p.stride * (p.height + 12);
}

void rows_on_pool(std::size_t height, std::size_t per_job, parallel::FunctionRef<void(std::size_t, std::size_t)> body) {
  per_job = std::max<std::size_t>(per_job, 1);
  const std::size_t jobs = (height + per_job - 1) / per_job;
  parallel::for_each_index(jobs, 1, [&](std::size_t j) {
    body(j * per_job, std::min(height, (j + 1) * per_job));
  });
}

struct Tap {
  std::ptrdiff_t off;
  float w;
};

void bilinear(const Padded& p, const std::array<std::uint8_t, 4>& ph, std::vector<float>& out) {
  const std::ptrdiff_t s = std::ptrdiff_t(p.stride);
  rows_on_pool(p.height, job_rows(p.width), [&](std::size_t y0, std::size_t y1) {
    for (std::size_t y = y0; y < y1; ++y)
      for (std::size_t x = 0; x < p.width; ++x) {
        const float* c = p.data.data() + (y + 6) * p.stride + x + 6;
        const std::uint8_t col = std::min<std::uint8_t>(ph[2 * (y % 2) + (x % 2)], 2);
        float* o = out.data() + 3 * (y * p.width + x);
        if (col == 1) {
          const std::uint8_t lr = std::min<std::uint8_t>(ph[2 * (y % 2) + ((x + 1) % 2)], 2);
          o[1] = c[0];
          o[lr] = (c[-1] + c[1]) / 2;
          o[2 - lr] = (c[-s] + c[s]) / 2;
        } else {
          o[col] = c[0];
          o[1] = (c[-1] + c[1] + c[-s] + c[s]) / 4;
          o[2 - col] = (c[-s - 1] + c[-s + 1] + c[s - 1] + c[s + 1]) / 4;
        }
      }
  });
}

void mhc(const Padded& p, const std::array<std::uint8_t, 4>& ph, std::vector<float>& out) {
  const std::ptrdiff_t s = std::ptrdiff_t(p.stride);
  // kernels[phase][channel]
  std::vector<Tap> k[4][3];
  const auto T = [&](int dx, int dy, float w) { return Tap{dx + s * dy, w}; };
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t own = std::min<std::uint8_t>(ph[i], 2);
    const int px = i % 2, py = i / 2;
    const std::uint8_t lr = std::min<std::uint8_t>(ph[2 * py + (1 - px)], 2);
    for (int c = 0; c < 3; ++c) {
      std::vector<Tap> t;
      float f = 1.0f / 8;
      if (c == own) {
        t = {T(0, 0, 1)};
        f = 1;
      } else if (c == 1) {
        t = {T(0, 0, 4), T(1, 0, 2), T(-1, 0, 2), T(0, 1, 2), T(0, -1, 2), T(2, 0, -1), T(-2, 0, -1), T(0, 2, -1), T(0, -2, -1)};
      } else if (own == 1) {
        if (c == lr)
          t = {T(0, 0, 5), T(1, 0, 4), T(-1, 0, 4), T(1, 1, -1), T(-1, 1, -1), T(1, -1, -1), T(-1, -1, -1),
               T(2, 0, -1), T(-2, 0, -1), T(0, 2, 0.5f), T(0, -2, 0.5f)};
        else
          t = {T(0, 0, 5), T(0, 1, 4), T(0, -1, 4), T(1, 1, -1), T(-1, 1, -1), T(1, -1, -1), T(-1, -1, -1),
               T(0, 2, -1), T(0, -2, -1), T(2, 0, 0.5f), T(-2, 0, 0.5f)};
      } else {
        t = {T(0, 0, 6), T(1, 1, 2), T(-1, 1, 2), T(1, -1, 2), T(-1, -1, 2), T(2, 0, -1.5f), T(-2, 0, -1.5f),
             T(0, 2, -1.5f), T(0, -2, -1.5f)};
      }
      for (Tap& tp : t) tp.w *= f;
      k[i][c] = std::move(t);
    }
  }
  rows_on_pool(p.height, job_rows(p.width), [&](std::size_t y0, std::size_t y1) {
    for (std::size_t y = y0; y < y1; ++y)
      for (std::size_t x = 0; x < p.width; ++x) {
        const float* c = p.data.data() + (y + 6) * p.stride + x + 6;
        const int i = int(2 * (y % 2) + (x % 2));
        float* o = out.data() + 3 * (y * p.width + x);
        for (int ch = 0; ch < 3; ++ch) {
          float v = 0;
          for (const Tap& tp : k[i][ch]) v += tp.w * c[tp.off];
          o[ch] = std::clamp(v, 0.0f, 1.0f);
        }
      }
  });
}

float lab_f(const std::vector<float>& T, float t) {
  if (t >= 0 && t < 2) {
    const float q = t * 8192;
    const std::size_t i = std::min<std::size_t>(std::size_t(std::floor(q)), 16384);
    return T[i] + (T[i + 1] - T[i]) * (q - float(i));
  }
  const float u = std::max(t, 0.0f);
  return u > 0.008856f ? std::cbrt(u) : 7.787f * u + 0.13793103f;
}

void ahd(const Padded& p, const std::array<std::uint8_t, 4>& ph, const color::Mat3& m, std::vector<float>& out) {
  float M[9];
  const double white[3] = {0.9642, 1.0, 0.8249};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) M[3 * r + c] = float(m[3 * r + c] / white[r]);
  std::vector<float> T(16386);
  for (std::size_t k = 0; k < T.size(); ++k) {
    const float t = float(k) / 8192;
    T[k] = t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f;
  }
  const std::size_t S = p.stride;
  const auto color_at = [&](std::ptrdiff_t x, std::ptrdiff_t y) {  // padded coordinates
    const std::ptrdiff_t ix = x - 6, iy = y - 6;
    return std::min<std::uint8_t>(ph[2 * std::size_t(((iy % 2) + 2) % 2) + std::size_t(((ix % 2) + 2) % 2)], 2);
  };
  rows_on_pool(p.height, 32, [&](std::size_t y0, std::size_t y1) {
    const std::size_t R = y1 - y0, WR = R + 6;
    std::vector<float> g[2], rgb[2], lab[2];
    std::vector<std::uint8_t> hom[2];
    for (int d = 0; d < 2; ++d) {
      g[d].assign(WR * S, 0);
      rgb[d].assign(WR * S * 3, 0);
      lab[d].assign(WR * S * 3, 0);
      hom[d].assign(WR * S, 0);
    }
    // Working row k is image row y0 - 3 + k, padded row y0 + 3 + k.
    const auto P = [&](std::size_t k, std::ptrdiff_t col) -> float {
      const std::ptrdiff_t pr = std::ptrdiff_t(y0) + 3 + std::ptrdiff_t(k);
      if (pr < 0 || pr >= std::ptrdiff_t(p.height + 12)) return 0.0f;
      return p.data[std::size_t(pr) * S + std::size_t(col)];
    };
    for (std::size_t k = 0; k < WR; ++k) {
      const std::ptrdiff_t pr = std::ptrdiff_t(y0) + 3 + std::ptrdiff_t(k);
      if (pr < 2 || pr + 2 >= std::ptrdiff_t(p.height + 12)) continue;
      for (std::size_t c = 2; c + 3 <= S - 0 && c <= S - 3; ++c) {
        const float C = P(k, std::ptrdiff_t(c));
        if (color_at(std::ptrdiff_t(c), pr) == 1) {
          g[0][k * S + c] = g[1][k * S + c] = C;
          continue;
        }
        const float L = P(k, std::ptrdiff_t(c) - 1), Rr = P(k, std::ptrdiff_t(c) + 1), L2 = P(k, std::ptrdiff_t(c) - 2),
                    R2 = P(k, std::ptrdiff_t(c) + 2);
        float h = (L + Rr) * 0.5f + (2 * C - L2 - R2) * 0.25f;
        g[0][k * S + c] = std::clamp(h, std::min(L, Rr), std::max(L, Rr));
        const float U = P(k - 1, std::ptrdiff_t(c)), D = P(k + 1, std::ptrdiff_t(c)), U2 = P(k - 2, std::ptrdiff_t(c)),
                    D2 = P(k + 2, std::ptrdiff_t(c));
        float v = (U + D) * 0.5f + (2 * C - U2 - D2) * 0.25f;
        g[1][k * S + c] = std::clamp(v, std::min(U, D), std::max(U, D));
      }
    }
    for (int d = 0; d < 2; ++d)
      for (std::size_t k = 1; k + 1 < WR; ++k) {
        const std::ptrdiff_t pr = std::ptrdiff_t(y0) + 3 + std::ptrdiff_t(k);
        for (std::size_t c = 3; c + 4 <= S; ++c) {
          const auto G = [&](std::size_t kk, std::size_t cc) { return g[d][kk * S + cc]; };
          const auto D = [&](std::size_t kk, std::size_t cc) { return P(kk, std::ptrdiff_t(cc)) - G(kk, cc); };
          const float gv = G(k, c);
          float o[3] = {gv, gv, gv};
          const std::uint8_t col = color_at(std::ptrdiff_t(c), pr);
          if (col != 1) {
            o[col] = P(k, std::ptrdiff_t(c));
            o[2 - col] = gv + 0.25f * (D(k - 1, c - 1) + D(k - 1, c + 1) + D(k + 1, c - 1) + D(k + 1, c + 1));
          } else {
            const std::uint8_t lr = color_at(std::ptrdiff_t(c) + 1, pr);
            o[lr] = gv + 0.5f * (D(k, c - 1) + D(k, c + 1));
            o[2 - lr] = gv + 0.5f * (D(k - 1, c) + D(k + 1, c));
          }
          float* dst = rgb[d].data() + 3 * (k * S + c);
          for (int i = 0; i < 3; ++i) dst[i] = std::clamp(o[i], 0.0f, 1.0f);
          const float X = M[0] * dst[0] + M[1] * dst[1] + M[2] * dst[2];
          const float Y = M[3] * dst[0] + M[4] * dst[1] + M[5] * dst[2];
          const float Z = M[6] * dst[0] + M[7] * dst[1] + M[8] * dst[2];
          const float fx = lab_f(T, X), fy = lab_f(T, Y), fz = lab_f(T, Z);
          float* l = lab[d].data() + 3 * (k * S + c);
          l[0] = 116 * fy - 16, l[1] = 500 * (fx - fy), l[2] = 200 * (fy - fz);
        }
      }
    const std::ptrdiff_t nb[4] = {-1, 1, -std::ptrdiff_t(S), std::ptrdiff_t(S)};
    for (std::size_t k = 2; k + 2 < WR; ++k)
      for (std::size_t c = 4; c + 5 <= S; ++c) {
        const std::size_t i = k * S + c;
        float dl[2][4], dab[2][4];
        for (int d = 0; d < 2; ++d)
          for (int n = 0; n < 4; ++n) {
            const float* a = lab[d].data() + 3 * i;
            const float* b = lab[d].data() + 3 * std::size_t(std::ptrdiff_t(i) + nb[n]);
            dl[d][n] = std::fabs(a[0] - b[0]);
            dab[d][n] = (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
          }
        const float el = std::min(std::max(dl[0][0], dl[0][1]), std::max(dl[1][2], dl[1][3]));
        const float eab = std::min(std::max(dab[0][0], dab[0][1]), std::max(dab[1][2], dab[1][3]));
        for (int d = 0; d < 2; ++d) {
          std::uint8_t n = 0;
          for (int q = 0; q < 4; ++q) n += dl[d][q] <= el && dab[d][q] <= eab;
          hom[d][i] = n;
        }
      }
    for (std::size_t y = y0; y < y1; ++y) {
      const std::size_t k = y - y0 + 3;
      for (std::size_t x = 0; x < p.width; ++x) {
        const std::size_t c = x + 6;
        int sum[2] = {0, 0};
        for (int d = 0; d < 2; ++d)
          for (std::size_t kk = k - 1; kk <= k + 1; ++kk)
            for (std::size_t cc = c - 1; cc <= c + 1; ++cc) sum[d] += hom[d][kk * S + cc];
        float* o = out.data() + 3 * (y * p.width + x);
        const float* a = rgb[0].data() + 3 * (k * S + c);
        const float* b = rgb[1].data() + 3 * (k * S + c);
        for (int i = 0; i < 3; ++i) o[i] = sum[0] > sum[1] ? a[i] : sum[1] > sum[0] ? b[i] : (a[i] + b[i]) / 2;
      }
    }
  });
}

}  // namespace

std::string_view method_name(DemosaicMethod m) {
  switch (m) {
    case DemosaicMethod::Bilinear: return "bilinear";
    case DemosaicMethod::Ahd: return "ahd";
    default: return "mhc";
  }
}

Padded Padded::create(std::size_t width, std::size_t height) {
  Padded p;
  p.width = width, p.height = height, p.stride = width + 12;
  p.data.assign(p.stride * (height + 12), 0.0f);
  return p;
}

void Padded::fill_rows(std::size_t rows_per_job, parallel::FunctionRef<void(std::size_t, float*)> row) {
  rows_on_pool(height, rows_per_job, [&](std::size_t y0, std::size_t y1) {
    for (std::size_t y = y0; y < y1; ++y) row(y, data.data() + (y + 6) * stride);
  });
}

void Padded::fill_borders() {
  if (width == 0 || height == 0) return;
  const auto reflect = [](std::ptrdiff_t x, std::ptrdiff_t n) {
    std::ptrdiff_t r = x < 0 ? -x : x;
    if (r >= n) r = 2 * n - 2 - r;
    return std::clamp<std::ptrdiff_t>(r, 0, n - 1);
  };
  const std::ptrdiff_t w = std::ptrdiff_t(width), h = std::ptrdiff_t(height);
  for (std::ptrdiff_t y = 0; y < h; ++y) {
    float* r = data.data() + std::size_t(y + 6) * stride;
    for (std::ptrdiff_t x = -6; x < 0; ++x) r[x + 6] = r[reflect(x, w) + 6];
    for (std::ptrdiff_t x = w; x < w + 6; ++x) r[x + 6] = r[reflect(x, w) + 6];
  }
  for (std::ptrdiff_t y = -6; y < 0; ++y)
    std::copy_n(data.data() + std::size_t(reflect(y, h) + 6) * stride, stride, data.data() + std::size_t(y + 6) * stride);
  for (std::ptrdiff_t y = h; y < h + 6; ++y)
    std::copy_n(data.data() + std::size_t(reflect(y, h) + 6) * stride, stride, data.data() + std::size_t(y + 6) * stride);
}

Pattern Pattern::of(const sensor::Cfa& cfa, std::size_t x, std::size_t y) {
  Pattern p;
  p.width = std::min<std::size_t>(cfa.width, 16), p.height = std::min<std::size_t>(cfa.height, 16);
  for (std::size_t r = 0; r < p.height; ++r)
    for (std::size_t c = 0; c < p.width; ++c) p.colors.push_back(std::min<std::uint8_t>(cfa.at(x + c, y + r), 2));
  return p;
}

std::vector<float> demosaic(const Padded& p, const std::array<std::uint8_t, 4>& phase, DemosaicMethod m,
                            const color::Mat3& camera_to_xyz) {
  std::vector<float> out(p.width * p.height * 3, 0.0f);
  if (!usable(p)) return out;
  if (m == DemosaicMethod::Bilinear) bilinear(p, phase, out);
  else if (m == DemosaicMethod::Ahd) ahd(p, phase, camera_to_xyz, out);
  else mhc(p, phase, out);
  return out;
}

std::vector<float> demosaic_cfa(const Padded& p, const Pattern& pat) {
  std::vector<float> out(p.width * p.height * 3, 0.0f);
  if (!usable(p) || pat.colors.empty() || pat.colors.size() < pat.width * pat.height) return out;
  const std::ptrdiff_t W = std::ptrdiff_t(p.width), H = std::ptrdiff_t(p.height);
  const std::ptrdiff_t pw = std::ptrdiff_t(pat.width), phh = std::ptrdiff_t(pat.height);
  const auto col = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
    const std::size_t i = std::size_t(((y % phh) + phh) % phh * pw + ((x % pw) + pw) % pw);
    return i < pat.colors.size() ? pat.colors[i] : std::uint8_t(1);
  };
  struct Pair {
    int dx1, dy1, dx2, dy2;
    float w;
  };
  struct Axis {
    std::vector<std::array<int, 2>> greens;
    std::vector<Pair> pairs;
  };
  struct Taps {
    Axis axes[2];
    std::vector<std::array<int, 2>> near_greens;
    std::vector<std::array<float, 3>> by_color[3];
    std::uint8_t color = 1;
  };
  std::vector<Taps> taps(pat.width * pat.height);
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const std::ptrdiff_t px = std::ptrdiff_t(i % pat.width), py = std::ptrdiff_t(i / pat.width);
    Taps& t = taps[i];
    t.color = col(px, py);
    const auto c = [&](int dx, int dy) { return col(px + dx, py + dy); };
    for (int a = 0; a < 2; ++a) {
      const int ax = a == 0 ? 1 : 0, ay = a == 0 ? 0 : 1;
      Axis& A = t.axes[a];
      if (c(ax, ay) == 1) {
        A.greens.push_back({ax, ay});
        if (c(-ax, -ay) == 1) A.greens.push_back({-ax, -ay});
      } else if (c(-ax, -ay) == 1) {
        A.greens.push_back({-ax, -ay});
      }
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          if ((a == 0 && std::abs(dy) > 1) || (a == 1 && std::abs(dx) > 1)) continue;
          const auto in = [](int v) { return v >= -2 && v <= 2; };
          if (in(dx + ax) && in(dy + ay) && c(dx + ax, dy + ay) == c(dx, dy)) A.pairs.push_back({dx, dy, dx + ax, dy + ay, 1.0f});
          if (in(dx + 2 * ax) && in(dy + 2 * ay) && c(dx + 2 * ax, dy + 2 * ay) == c(dx, dy))
            A.pairs.push_back({dx, dy, dx + 2 * ax, dy + 2 * ay, 0.5f});
        }
    }
    for (int rad = 1; rad <= 2 && t.near_greens.empty(); ++rad)
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if ((dx || dy) && std::abs(dx) <= rad && std::abs(dy) <= rad && c(dx, dy) == 1) t.near_greens.push_back({dx, dy});
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (dx || dy) t.by_color[c(dx, dy)].push_back({float(dx), float(dy), 1.0f / float(dx * dx + dy * dy)});
  }
  const auto S = [&](std::ptrdiff_t x, std::ptrdiff_t y) { return p.at(x, y); };
  const auto inside = [&](std::ptrdiff_t x, std::ptrdiff_t y) { return x >= 0 && y >= 0 && x < W && y < H; };
  const auto tap_of = [&](std::ptrdiff_t x, std::ptrdiff_t y) -> const Taps& {
    return taps[std::size_t((y % phh) * pw + (x % pw))];
  };
  std::vector<float> G(p.width * p.height);
  rows_on_pool(p.height, job_rows(p.width), [&](std::size_t y0, std::size_t y1) {
    for (std::ptrdiff_t y = std::ptrdiff_t(y0); y < std::ptrdiff_t(y1); ++y)
      for (std::ptrdiff_t x = 0; x < W; ++x) {
        const Taps& t = tap_of(x, y);
        const float s = S(x, y);
        float v = s;
        if (t.color != 1) {
          double num = 0, den = 0;
          bool any = false;
          for (const Axis& A : t.axes) {
            double sum = 0;
            int n = 0;
            for (const auto& o : A.greens)
              if (inside(x + o[0], y + o[1])) sum += S(x + o[0], y + o[1]), ++n;
            if (n == 0) continue;
            double dsum = 0;
            int dn = 0;
            for (const Pair& q : A.pairs)
              if (inside(x + q.dx1, y + q.dy1) && inside(x + q.dx2, y + q.dy2))
                dsum += q.w * std::fabs(S(x + q.dx1, y + q.dy1) - S(x + q.dx2, y + q.dy2)), ++dn;
            const double wgt = dn ? 1.0 / std::pow(dsum / dn + 1.0 / 256, 2) : 65536.0;
            num += wgt * (sum / n);
            den += wgt;
            any = true;
          }
          if (any) v = float(num / den);
          else {
            double sum = 0;
            int n = 0;
            for (const auto& o : t.near_greens)
              if (inside(x + o[0], y + o[1])) sum += S(x + o[0], y + o[1]), ++n;
            v = n ? float(sum / n) : s;
          }
        }
        G[std::size_t(y * W + x)] = v;
      }
  });
  rows_on_pool(p.height, job_rows(p.width), [&](std::size_t y0, std::size_t y1) {
    for (std::ptrdiff_t y = std::ptrdiff_t(y0); y < std::ptrdiff_t(y1); ++y)
      for (std::ptrdiff_t x = 0; x < W; ++x) {
        const Taps& t = tap_of(x, y);
        const float g = G[std::size_t(y * W + x)];
        float* o = out.data() + 3 * std::size_t(y * W + x);
        o[1] = g;
        for (int c = 0; c < 3; c += 2) {
          if (c == t.color) {
            o[c] = S(x, y);
            continue;
          }
          double num = 0, den = 0;
          for (const auto& tp : t.by_color[c]) {
            const std::ptrdiff_t tx = x + std::ptrdiff_t(tp[0]), ty = y + std::ptrdiff_t(tp[1]);
            if (!inside(tx, ty)) continue;
            const float gt = G[std::size_t(ty * W + tx)];
            const double u = tp[2] / (std::fabs(gt - g) + 1.0 / 64);
            num += u * (S(tx, ty) - gt);
            den += u;
          }
          o[c] = den > 0 ? float(g + num / den) : g;
        }
        for (int c = 0; c < 3; ++c) o[c] = std::clamp(o[c], 0.0f, 1.0f);
      }
  });
  return out;
}

}  // namespace brevanto::raw::demosaic
