function [options, label] = rank_option(given, r)
%RANK_OPTION  The options of a call with the rank r given or left to the
%   function, and the word for it in a table.
if given
  options = {'rank', r};
  label = 'given';
else
  options = {};
  label = 'found';
end
end
