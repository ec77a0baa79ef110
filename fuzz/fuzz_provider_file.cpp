// Provider files of either format from any bytes: a clear failure or records, never a crash or a
// hang; every record has a provider, fields of at most 255 UTF-8 bytes and the fixed code, in
// table order without duplicates; the records written as ProviderInfo.xml read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vfutils/auxdata/ProviderList.h"

namespace {

void Check(bool condition, int line = __builtin_LINE()) {
  if (!condition) {
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
  }
}

void CheckRecords(const std::vector<kor::ProviderRecord>& records) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    const kor::ProviderRecord& r = records[i];
    Check(!r.provider.empty());
    Check(r.fixedCode == kor::kProviderFixedCode);
    for (const kor::KorString* field :
         {&r.country, &r.provider, &r.dialupNumber, &r.user, &r.password, &r.apn}) {
      Check(field->ToUtf8().size() <= 255);
    }
    if (i > 0) Check(kor::CompareProviders(records[i - 1], r) < 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto records = kor::ParseProviderText(bytes);
  if (!records) {
    Check(!records.error().empty());
    return 0;
  }
  CheckRecords(*records);
  const auto back = kor::ParseProviderText(kor::FormatProviderInfo(*records));
  Check(back.ok());
  Check(back->size() == records->size());
  for (std::size_t i = 0; i < records->size(); ++i) {
    const kor::ProviderRecord& a = (*records)[i];
    const kor::ProviderRecord& b = (*back)[i];
    // FUZZ_PROVIDER_DUMP=1 shows the pair that differs when a crash input is replayed.
    if (std::getenv("FUZZ_PROVIDER_DUMP") != nullptr) {
      for (const kor::ProviderRecord* r : {&a, &b}) {
        std::fprintf(stderr, "[%s|%s|%s|%s|%s|%s]\n", r->country.ToUtf8().c_str(),
                     r->provider.ToUtf8().c_str(), r->dialupNumber.ToUtf8().c_str(),
                     r->user.ToUtf8().c_str(), r->password.ToUtf8().c_str(),
                     r->apn.ToUtf8().c_str());
      }
    }
    Check(kor::CompareProviders(a, b) == 0 && a.dialupNumber == b.dialupNumber && a.cdma == b.cdma);
  }
  return 0;
}
