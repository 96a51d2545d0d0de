" Tagged text: paragraph tags, code groups with their letters and values,
" special items, character codes and doubled brackets.
if exists('b:current_syntax')
  finish
endif

syntax case match
syntax sync minlines=50

" A tag opens the paragraph: the line after a blank line, or the file's first.
syntax match tagtextTagLine /\%(\%^\|^\n\)\@<=@\%(@\)\@![^=]\{-} \?= \?/ contains=tagtextTagName,tagtextCharCode
syntax match tagtextTagName /\%(^@\)\@<=[^=]\{-}\ze \?=/ contained contains=tagtextCharCode,tagtextHeader,tagtextTableTag
syntax match tagtextHeader /Z_STYLE70\ze \?=/ contained
syntax match tagtextTableTag /Z_TBL_\%(BEG\|END\|ROW_BEG\|ROW_END\|CELL_BEG\|CELL_END\|HEAD\|BODY\|COL_TAGS\)\ze \?=/ contained
syntax match tagtextAtEscape /\%(\%^\|^\n\)\@<=@@/

" The stray > first: where both match, the item defined later wins.
syntax match tagtextStray />/
syntax match tagtextEscape /<<\|>>/

" Character codes: 9 and 32 to 254 give a character, any other number nothing.
syntax match tagtextBadCharCode /<@\?\d\+>/
syntax match tagtextCharCode /<@\?0*\%(9\|3[2-9]\|[4-9]\d\|1\d\d\|2[0-4]\d\|25[0-4]\)>/

" Code groups: a character that is no code letter ends the group. A match,
" not a region, so that its > does not also close an item around it.
syntax match tagtextCode /<\%([<$@0-9]\)\@!\%("[^"]*"\|[-BbMmWwDdPpFfCcJj%KkIiUu=LlVv^SsXxOoAaRrNn_~|+TtEe!*0-9., ]\)*>\?/ contains=tagtextCodeBracket,tagtextLetter,tagtextStyleLetter,tagtextSpecialLetter,tagtextValue,tagtextFontName,tagtextSwitch
syntax match tagtextCodeBracket /[<>]/ contained
syntax match tagtextLetter /[BbMmWwDdPpFfCcJj%Kk]/ contained
syntax match tagtextStyleLetter /[IiUu=LlVv^SsXxOoAa]/ contained
syntax match tagtextSwitch /[!*]/ contained
syntax match tagtextSpecialLetter /[RrNnTtEe_~|+-]/ contained
syntax match tagtextValue /[0-9][0-9., ]*/ contained
syntax match tagtextFontName /"[^"]*"/ contained

" Special items nest; in T and G items >> closes the item.
syntax region tagtextItem matchgroup=tagtextItemStart start=/<\$[ISFA&!ERBMVODX\[\]N=QU]/ skip=/>>/ end=/>\|^$/ contains=@tagtextContent
syntax region tagtextItem matchgroup=tagtextItemStart start=/<\$[TG]/ end=/>\|^$/ contains=tagtextCharCode,tagtextBadCharCode,tagtextCode,tagtextItem
syntax match tagtextBadItem /<\$\%([ISFA&!ERBMVODTX\[\]N=GQU]\)\@!/
syntax cluster tagtextContent contains=tagtextEscape,tagtextCharCode,tagtextBadCharCode,tagtextCode,tagtextItem,tagtextBadItem

highlight default link tagtextTagLine Statement
highlight default link tagtextTagName Identifier
highlight default link tagtextHeader PreProc
highlight default link tagtextTableTag Structure
highlight default link tagtextAtEscape SpecialChar
highlight default link tagtextEscape SpecialChar
highlight default link tagtextStray Error
highlight default link tagtextCharCode Character
highlight default link tagtextBadCharCode Error
highlight default link tagtextCodeBracket Delimiter
highlight default link tagtextLetter Keyword
highlight default link tagtextStyleLetter Type
highlight default link tagtextSwitch Operator
highlight default link tagtextSpecialLetter SpecialChar
highlight default link tagtextValue Number
highlight default link tagtextFontName String
highlight default link tagtextItemStart Function
highlight default link tagtextBadItem Error

let b:current_syntax = 'tagtext'
