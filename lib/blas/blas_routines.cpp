#include "blas/blas.hpp"

#ifdef DETERMINANTE_BLAS_LINKED

extern "C" {
void dpotrf_(const char*, const int*, double*, const int*, int*, std::size_t);
void dtrtri_(const char*, const char*, const int*, double*, const int*, int*, std::size_t, std::size_t);
#ifdef DETERMINANTE_BLAS_HAS_LAPACK
void dpstrf_(const char*, const int*, double*, const int*, int*, int*, const double*, double*, int*, std::size_t);
void dgeqrf_(const int*, const int*, double*, const int*, double*, double*, const int*, int*);
#endif
}

const BlasRoutines* blas_routines() {
#ifdef DETERMINANTE_BLAS_HAS_LAPACK
    static const BlasRoutines linked{cblas_dgemm, cblas_dsyrk, cblas_dtrmm, dpotrf_, dtrtri_, dpstrf_, dgeqrf_,
                                     openblas_set_num_threads, openblas_get_num_threads};
#else
    static const BlasRoutines linked{cblas_dgemm, cblas_dsyrk, cblas_dtrmm, dpotrf_, dtrtri_, nullptr, nullptr,
                                     openblas_set_num_threads, openblas_get_num_threads};
#endif
    return &linked;
}

#else

#include <dlfcn.h>

#include <optional>

namespace {

template <class Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

std::optional<BlasRoutines> open_blas() {
    void* library = dlopen(DETERMINANTE_BLAS_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::nullopt;
    BlasRoutines r{};
    if (resolve(library, "cblas_dgemm", r.dgemm) && resolve(library, "cblas_dsyrk", r.dsyrk) &&
        resolve(library, "cblas_dtrmm", r.dtrmm) && resolve(library, "dpotrf_", r.dpotrf) &&
        resolve(library, "dtrtri_", r.dtrtri) && resolve(library, "openblas_set_num_threads", r.set_num_threads) &&
        resolve(library, "openblas_get_num_threads", r.get_num_threads)) {
        // Both or neither.
        if (!resolve(library, "dpstrf_", r.dpstrf) || !resolve(library, "dgeqrf_", r.dgeqrf)) {
            r.dpstrf = nullptr;
            r.dgeqrf = nullptr;
        }
        return r;
    }
    dlclose(library);
    return std::nullopt;
}

}  // namespace

const BlasRoutines* blas_routines() {
    // Opened once, by whichever thread comes first; never closed, as the
    // process may call it to its end.
    static const std::optional<BlasRoutines> opened = open_blas();
    return opened ? &*opened : nullptr;
}

#endif
