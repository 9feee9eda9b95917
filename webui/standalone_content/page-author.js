/* Author's mode (the player started with VELNOR_DEV=1): the player then gives every page
   window.velnorAuthor, whose copy(text) puts a text on the clipboard through the player (the
   page's own clipboard interface may be refused on the player's schemes). The error report
   gets "Копировать подробности", which copies the error's text, location, action, line and
   the failing line of code, ready for a bug report. Without author's mode nothing changes. */
(function () {
  'use strict';
  const Vp = window.VelnorPage || (window.VelnorPage = {});
  const author = window.velnorAuthor;
  if (!author || typeof author.copy !== 'function') return;

  // The text of a piece of the report's HTML; a template's content is inert, so nothing in it
  // loads or runs.
  function plain(html) {
    const t = document.createElement('template');
    t.innerHTML = html == null ? '' : String(html);
    return t.content.textContent;
  }

  function details(r) {
    const lines = [
      T('Описание: {0}', plain(r.desc)),
      T('Локация: {0}', plain(r.loc)),
      T('Действие: {0}', r.actIndex),
      T('Строка: {0}', r.line),
    ];
    if (typeof r.code === 'string' && r.code !== '') lines.push(T('Код: {0}', r.code));
    return lines.join('\n');
  }

  Vp.author = {
    details,
    // Adds the copy button to the error report being built (page-main's showError).
    errorButtons(ctx, report) {
      const b = ctx.button(T('Копировать подробности'), false, () => {
        author.copy(details(report));
        b.textContent = T('Скопировано');
      });
    },
  };
})();
