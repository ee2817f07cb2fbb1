# A folder as the literal start of a file(GLOB) expression. file(GLOB) reads
# '[', '*' and '?' anywhere in its expression as patterns, the checkout's own
# path included: a checkout under "kippamo[2]" would match nothing. Each of
# them becomes a one-character class that matches just itself.
function(velkor_literal_glob_prefix out folder)
  string(REGEX REPLACE "([[*?])" "[\\1]" literal "${folder}")
  set(${out} "${literal}" PARENT_SCOPE)
endfunction()
