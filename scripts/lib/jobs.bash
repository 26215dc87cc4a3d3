# Sourced by every script that builds or tests: how many jobs run at a time. At most four (or
# as many as there are processors, when fewer) unless KORVELT_JOBS says otherwise: the machine
# may be shared.
jobs=${KORVELT_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}
