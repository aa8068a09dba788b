#pragma once

// Big generated dossiers for the benchmarks. Ids are fixed (fixed_id of a
// counter), so every call gives the same dossier; indexes are built.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lumeth/core/bundle.hpp"

namespace lumeth::bench {

// A chain of `levels` diamonds: the top mission D0 needs B0 and C0, both of
// which need D1 (and a means of their own), and so on down to D{levels}, which
// needs one means. Every means is available. The top mission is the first of
// the list.
inline core::Bundle diamond_chain_dossier(std::size_t levels) {
  using namespace core;
  Bundle b;
  std::uint64_t next = 1000;
  const auto id = [&] { return fixed_id(next++); };
  b.organization.id = to_organization_id(id());
  b.organization.name = "Chaîne en losanges";
  const auto mean = [&](const std::string& name) {
    KnowHow k;
    k.id = id();
    k.organization_id = b.organization.id;
    k.name = name;
    b.know_hows.push_back(k);
    return k.id;
  };
  std::vector<Id> d(levels + 1), left(levels), right(levels);
  for (auto& x : d) x = id();
  for (std::size_t i = 0; i < levels; ++i) {
    left[i] = id();
    right[i] = id();
  }
  const auto mission = [&](const Id& mid, const std::string& name, DependencyExpr dep) {
    Capability c;
    c.id = mid;
    c.organization_id = b.organization.id;
    c.name = name;
    c.dependency = std::move(dep);
    b.capabilities.push_back(std::move(c));
  };
  for (std::size_t i = 0; i < levels; ++i) {
    const std::string n = std::to_string(i);
    mission(d[i], "D" + n, DependencyExpr::all({DependencyExpr::leaf(left[i], true), DependencyExpr::leaf(right[i], true)}));
    mission(left[i], "B" + n,
            DependencyExpr::all({DependencyExpr::leaf(d[i + 1], true), DependencyExpr::leaf(mean("b" + n), true)}));
    mission(right[i], "C" + n,
            DependencyExpr::all({DependencyExpr::leaf(d[i + 1], true), DependencyExpr::leaf(mean("c" + n), false)}));
  }
  mission(d[levels], "D" + std::to_string(levels), DependencyExpr::leaf(mean("fond"), true));
  rebuild_bundle_indexes(b);
  return b;
}

// `missions` missions over `means` means (know-hows, documents, technical
// dependencies, and one role in ten needing two accesses). The missions form
// layers of four: a mission of the first three layers needs two missions of
// the next layer close by (shared, so diamonds are everywhere), beside six
// means and an Or of two roles; the bottom layer needs means only. About one
// means in thirty is unavailable and one in fifty unknown.
inline core::Bundle layered_dossier(std::size_t missions, std::size_t means) {
  using namespace core;
  Bundle b;
  std::uint64_t next = 1000;
  const auto id = [&] { return fixed_id(next++); };
  b.organization.id = to_organization_id(id());
  b.organization.name = "Dossier généré";
  std::vector<Id> mean_ids;
  std::vector<Id> role_ids;
  for (std::size_t i = 0; i < means; ++i) {
    const Availability a = i % 30 == 7 ? Availability::Unavailable
                           : i % 50 == 3 ? Availability::Unknown
                                         : Availability::Available;
    const std::string n = std::to_string(i);
    switch (i % 10) {
      case 0: {
        Role r;
        r.id = id();
        r.organization_id = b.organization.id;
        r.display_name = "rôle " + n;
        r.availability = a;
        b.roles.push_back(r);
        role_ids.push_back(r.id);
        mean_ids.push_back(r.id);
        break;
      }
      case 1:
      case 2:
      case 3: {
        Document d;
        d.id = id();
        d.organization_id = b.organization.id;
        d.name = "document " + n;
        d.content_hash = content_hash_str(d.name);
        d.availability = a;
        b.documents.push_back(d);
        mean_ids.push_back(d.id);
        break;
      }
      case 4:
      case 5: {
        TechnicalDependency t;
        t.id = id();
        t.organization_id = b.organization.id;
        t.name = "dépendance " + n;
        t.availability = a;
        b.technical_dependencies.push_back(t);
        mean_ids.push_back(t.id);
        break;
      }
      default: {
        KnowHow k;
        k.id = id();
        k.organization_id = b.organization.id;
        k.name = "savoir-faire " + n;
        k.availability = a;
        b.know_hows.push_back(k);
        mean_ids.push_back(k.id);
      }
    }
  }
  // Roles need two accesses; neighbouring roles share one (false alternatives).
  for (std::size_t r = 0; r < b.roles.size(); ++r) {
    b.roles[r].required_access = {mean_ids[(r * 10 + 1) % means], mean_ids[((r / 2) * 20 + 4) % means]};
  }
  std::vector<Id> mission_ids(missions);
  for (auto& m : mission_ids) m = id();
  for (std::size_t i = 0; i < missions; ++i) {
    std::vector<DependencyExpr> items;
    for (std::size_t k = 0; k < 6; ++k) {
      items.push_back(DependencyExpr::leaf(mean_ids[(i * 7 + k * 13) % means], k % 3 != 2));
    }
    if (!role_ids.empty()) {
      items.push_back(DependencyExpr::any({DependencyExpr::leaf(role_ids[i % role_ids.size()], true),
                                           DependencyExpr::leaf(role_ids[(i + 1) % role_ids.size()], true)}));
    }
    if (i % 4 != 3) {
      for (std::size_t r = 0; r < 2; ++r) {
        const std::size_t j = i + 1 + 4 * ((i / 4 + r) % 3);
        if (j < missions) items.push_back(DependencyExpr::leaf(mission_ids[j], r == 0));
      }
    }
    Capability c;
    c.id = mission_ids[i];
    c.organization_id = b.organization.id;
    c.name = "mission " + std::to_string(i);
    c.dependency = DependencyExpr::all(std::move(items));
    c.selected_for_dashboard = true;
    b.capabilities.push_back(std::move(c));
  }
  rebuild_bundle_indexes(b);
  return b;
}

}  // namespace lumeth::bench
