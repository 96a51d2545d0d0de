" :compiler tagtext, then :make % lists the findings of `tagtext check`
" (FILE:LINE:COLUMN: warning: message [CODE]) in the quickfix list.
if exists('current_compiler')
  finish
endif
let current_compiler = 'tagtext'

if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif

CompilerSet makeprg=tagtext\ check\ --all
CompilerSet errorformat=%f:%l:%c:\ %trror:\ %m,%f:%l:%c:\ %tarning:\ %m,%f:%l:%c:\ %tote:\ %m,%-Gtagtext\ check:\ %.%#,%Etagtext\ check:\ %m
